#pragma once
// A function model that sends back on IN 1 what arrives on OUT 0, and on IN 3
// what arrives on OUT 2.

#include "sim/FunctionModel.h"

#include <mutex>

namespace sim {

class LoopbackFunction final : public FunctionModel {
public:
    void attached(Port& port) override;
    void received(int outEndpoint, std::string_view bytes) override;
    void detached() override;

private:
    std::mutex mutex_;
    Port* port_ = nullptr;
};

}  // namespace sim
