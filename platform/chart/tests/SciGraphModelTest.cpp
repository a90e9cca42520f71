/*
 * Checks SciGraphModel without any widget: its raw X and Y arrays, range checks, block writes, the
 * drawn-subset list, per-axis and per-table properties, and the zoom window. Each test starts from
 * the fixture's fresh model. Several properties are kept once per working axis or working table
 * and are read and written through that selection, so tests set the selection before each access.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "chart/SciGraphModel.h"
#include "SampleCharts.h"

using namespace chart;

namespace {

using chart_samples::kNoData;

class SciGraphModelTest : public ::testing::Test {
protected:
    SciGraphModel model;

    // The drawn-subset list as readers walk it: entries until the first 0 after entry 0.
    std::vector<int> drawnList() const
    {
        std::vector<int> out;
        // Subset 0 is a valid first entry, so a 0 ends the list only after entry 0; a read-back of
        // 0, 2, 12, 33, 0 gives {0, 2, 12, 33}.
        for (int i = 0; i < kMaxSubsets; ++i) {
            const int s = model.RandomSubsetsToGraph(i);
            if (i > 0 && s == 0)
                break;
            out.push_back(s);
        }
        return out;
    }
};

TEST_F(SciGraphModelTest, DataReturnsEveryValueAsWritten)
{
    const float values[] = {0.0f, kNoData, 65536.0f, -0.0f, 1e-30f, 3.4e38f, -3.4e38f, 1.17549435e-38f};
    int p = 0;
    for (float v : values) {
        // The index runs up X of subset 39 and down Y of subset 0 from point 1023, so both ends of
        // the arrays are written and read.
        model.setXData(39, p, v);
        model.setYData(0, 1023 - p, v);
        ++p;
    }
    p = 0;
    for (float v : values) {
        EXPECT_EQ(model.XData(39, p), v);
        EXPECT_EQ(model.YData(0, 1023 - p), v);
        ++p;
    }
}

TEST_F(SciGraphModelTest, IndexesOutOfRangeThrowAndChangeNothing)
{
    EXPECT_THROW(model.setXData(40, 0, 1.0f), std::out_of_range);
    EXPECT_THROW(model.setYData(0, 1024, 1.0f), std::out_of_range);
    EXPECT_THROW(model.YData(-1, 0), std::out_of_range);
    EXPECT_THROW(model.setWorkingAxis(4), std::out_of_range);
    EXPECT_THROW(model.setWorkingTable(3), std::out_of_range);
    EXPECT_THROW(model.setXAxisScaleControl(3), std::invalid_argument);
    EXPECT_THROW(model.setCustomMenu(0, 0, 3), std::invalid_argument);
    // After all the throwing calls, the working axis is still 0 and the X scale still Linear, so a
    // refused setter leaves its value as it was.
    EXPECT_EQ(model.WorkingAxis(), 0);
    EXPECT_EQ(model.XAxisScaleControl(), scale::Linear);
}

TEST_F(SciGraphModelTest, BlockWriteReplacesOneSubsetsYValues)
{
    model.setYData(2, 0, 7.0f);
    model.setYData(4, 0, 9.0f);
    const std::vector<float> erase(kMaxPoints, kNoData);
    // The offset is subset times kMaxPoints, so 3 * kMaxPoints writes exactly subset 3 and leaves
    // subsets 2 and 4 alone.
    model.SGvsetEx(SGArray::YData, 3 * kMaxPoints, erase);
    EXPECT_EQ(model.YData(2, 0), 7.0f);
    EXPECT_EQ(model.YData(3, 0), kNoData);
    EXPECT_EQ(model.YData(3, 1023), kNoData);
    EXPECT_EQ(model.YData(4, 0), 9.0f);
    // Starting one value into subset 39, kMaxPoints values run one past the end; the write throws,
    // and point 1 keeps its 0.
    EXPECT_THROW(model.SGvsetEx(SGArray::YData, 39 * kMaxPoints + 1, erase), std::out_of_range);
    EXPECT_EQ(model.YData(39, 1), 0.0f);
}

TEST_F(SciGraphModelTest, RandomSubsetsToGraphReadsBackDrawnSubsetsInOrder)
{
    // All subsets are hidden first (-1); the four drawn ones are then set out of order and read
    // back in ascending order, with a 0 after them.
    for (int s = 0; s < kMaxSubsets; ++s)
        model.setRandomSubsetsToGraph(s, -1);
    for (int s : {33, 2, 12, 0})
        model.setRandomSubsetsToGraph(s, s);
    EXPECT_EQ(drawnList(), (std::vector<int>{0, 2, 12, 33}));
    EXPECT_EQ(model.RandomSubsetsToGraph(4), 0);

    model.setRandomSubsetsToGraph(0, -1);
    EXPECT_EQ(drawnList(), (std::vector<int>{2, 12, 33}));

    // With ten subsets in use, only subsets below 10 are listed: 12 and 33 drop out.
    model.setSubsets(10);  // a ten-pen chart lists only its own subsets
    EXPECT_EQ(drawnList(), (std::vector<int>{2}));
}

TEST_F(SciGraphModelTest, PerAxisPropertiesFollowWorkingAxis)
{
    for (int axis = 0; axis < kYAxisCount; ++axis) {
        model.setWorkingAxis(axis);
        model.setYAxisLabel(QString("axis %1").arg(axis));
        model.setManualMinY(-axis);
        model.setManualMaxY(axis * 10.0);
        model.setYAxisScaleControl(axis % 2 ? scale::Logarithmic : scale::Linear);
    }
    for (int axis : {2, 0, 3, 1}) {
        model.setWorkingAxis(axis);
        EXPECT_EQ(model.YAxisLabel(), QString("axis %1").arg(axis));
        EXPECT_EQ(model.ManualMinY(), -axis);
        EXPECT_EQ(model.ManualMaxY(), axis * 10.0);
        EXPECT_EQ(model.YAxisScaleControl(), axis % 2 ? scale::Logarithmic : scale::Linear);
    }
}

TEST_F(SciGraphModelTest, TableAnnotationsAreSeparatePerWorkingTable)
{
    model.setWorkingTable(2);
    EXPECT_NE(model.TAColumns(), 2);  // how a caller tells that a table is not made yet
    model.setTARows(1);
    model.setTAColumns(2);
    model.setTAText(0, 0, "1");
    model.setWorkingTable(1);
    model.setTAText(0, 0, "MASK");
    model.setWorkingTable(2);
    EXPECT_EQ(model.TAText(0, 0), "1");
    EXPECT_EQ(model.TAColumns(), 2);
    model.setWorkingTable(0);
    EXPECT_EQ(model.TAText(0, 0), "");
}

TEST_F(SciGraphModelTest, ZoomWindowAndFullViewOnLogAxis)
{
    // The manual limits 10 and 1e6 on a log axis give a full view of 1 to 6, so zoom limits are
    // kept as log10 values.
    model.setXAxisScaleControl(scale::Logarithmic);
    model.setManualScaleControlX(manualscale::MinMax);
    model.setManualMinX(10.0);
    model.setManualMaxX(1e6);
    model.showFullView();
    EXPECT_FALSE(model.ZoomActive());
    EXPECT_DOUBLE_EQ(model.ZoomMinX(), 1.0);
    EXPECT_DOUBLE_EQ(model.ZoomMaxX(), 6.0);

    // The window's 2 and 3 come back as ZoomMinX and ZoomMaxTX, and its 0.5 comes back as
    // ZoomMaxY.
    model.applyZoomWindow(2.0, 3.0, 0.25, 0.5);
    EXPECT_TRUE(model.ZoomActive());
    EXPECT_DOUBLE_EQ(model.ZoomMinX(), 2.0);
    EXPECT_DOUBLE_EQ(model.ZoomMaxTX(), 3.0);
    EXPECT_DOUBLE_EQ(model.ZoomMaxY(), 0.5);
}

}  // namespace
