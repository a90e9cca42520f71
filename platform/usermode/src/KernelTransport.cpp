#include "usermode/KernelTransport.h"

#include <string>
#include <vector>

#include "kernel/UserIo.h"

namespace usermode {

namespace {

class KernelChannel : public DeviceChannel {
public:
    KernelChannel(kernel::UserIo& io, kernel::HandleId handle) : io_(io), handle_(handle) {}

    void submit(uint64_t tag, uint32_t code, std::span<const uint8_t> input, uint32_t outputLength,
                bool /*waitsForData*/, CompletionHandler done) override
    {
        io_.deviceIoControl(handle_, tag, code, input, outputLength, completion(std::move(done)));
    }

    void read(uint64_t tag, std::span<const uint8_t> buffer, CompletionHandler done) override
    {
        io_.read(handle_, tag, buffer, completion(std::move(done)));
    }
    void write(uint64_t tag, std::span<const uint8_t> data, CompletionHandler done) override
    {
        io_.write(handle_, tag, data, completion(std::move(done)));
    }

    void cancel(uint64_t tag) override { io_.cancel(handle_, tag); }

    // The kernel runs the cleanup at once and the close after the last request.
    void cleanup() override { io_.close(handle_); }
    // Nothing to do: cleanup already handed the handle to the kernel's close.
    void close() override {}

private:
    static kernel::IoCompletionWithCount completion(CompletionHandler done)
    {
        // The status and byte count are narrowed to uint32_t, and the span points into `output`,
        // which is valid only while `done` runs.
        return [done = std::move(done)](NTSTATUS status, std::vector<std::uint8_t> output, std::size_t information) {
            done(Completion{static_cast<uint32_t>(status), static_cast<uint32_t>(information),
                            std::span<const uint8_t>(output.data(), output.size())});
        };
    }

    kernel::UserIo& io_;
    const kernel::HandleId handle_;
};

}  // namespace

OpenOutcome KernelTransport::open(std::string_view name, uint32_t access, uint32_t shareMode)
{
    std::u16string link = u"\\DosDevices\\";
    // Each byte becomes one UTF-16 unit, so "Dev0" opens u"\DosDevices\Dev0".
    for (char c : name)
        link.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    const kernel::OpenResult result = io_.open(link, access, shareMode);
    if (!NT_SUCCESS(result.status))
        return {static_cast<uint32_t>(result.status), nullptr};
    return {static_cast<uint32_t>(result.status), std::make_shared<KernelChannel>(io_, result.handle)};
}

}  // namespace usermode
