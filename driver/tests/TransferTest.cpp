// Bulk transfers through the per-pipe control codes.

#include "SarnicFixture.h"

#include <thread>

namespace sarnic_test {
namespace {

class TransferTest : public SarnicTest {};

TEST_F(TransferTest, WriteOnPipeZeroIsEchoedOnPipeOne)
{
    plug(1);
    auto h = open(0);
    auto w = write(h, 0, "enquire\r");
    EXPECT_EQ(w.status, STATUS_SUCCESS);
    auto r = read(h, 1);
    EXPECT_EQ(r.status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(r.output), "enquire\r");
    io().close(h);
}

}  // namespace
}  // namespace sarnic_test
