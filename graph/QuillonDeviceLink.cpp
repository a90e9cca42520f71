/*
 * Adapts the client to the DeviceLink interface: every member forwards to the owned client. create
 * makes the client and runs its Create step. When that fails it returns null, so a link is only
 * handed out after a successful Create. It then routes the client's connect, data and disconnect
 * callbacks to DeviceLink's events through raise. The destructor calls Destroy on the client.
 */
#include "QuillonDeviceLink.h"

#include "quillon/QuillonClient.h"

QuillonDeviceLink::QuillonDeviceLink() : client_(std::make_unique<QuillonClient>()) {}

QuillonDeviceLink::~QuillonDeviceLink()
{
    // Also runs when create gives up after a failed Create, because the half-built link is
    // destroyed on return.
    client_->Destroy();
}

std::unique_ptr<DeviceLink> QuillonDeviceLink::create()
{
    // Plain new is used because the constructor is private and std::make_unique cannot reach it.
    std::unique_ptr<QuillonDeviceLink> link(new QuillonDeviceLink);
    if (link->client_->Create() != r41::automation::kOk)
        return nullptr;
    QuillonDeviceLink* self = link.get();
    // The handlers capture a raw pointer. This holds because the client is owned by the link and
    // is destroyed with it, and the handlers are attached only after Create succeeded.
    self->client_->OnConnect([self] { self->raise(self->Connect); });
    self->client_->OnDataReceived([self] { self->raise(self->DataReceived); });
    self->client_->OnDisconnect([self] { self->raise(self->Disconnect); });
    return link;
}

bool QuillonDeviceLink::SetConfiguration(const std::string& linkName, std::int16_t inPipe, std::int16_t outPipe,
                                         std::int16_t instance, const std::string& serialNumber)
{
    return client_->SetConfiguration(linkName, inPipe, outPipe, instance, serialNumber);
}

bool QuillonDeviceLink::SetShareAccess(std::int16_t shareEnable) { return client_->SetShareAccess(shareEnable); }
bool QuillonDeviceLink::Open() { return client_->Open(); }
void QuillonDeviceLink::Close() { client_->Close(); }
bool QuillonDeviceLink::IsOpen() { return client_->IsOpen(); }
bool QuillonDeviceLink::WriteString(const std::string& text) { return client_->WriteString(text); }
void QuillonDeviceLink::ReadPurge() { client_->ReadPurge(); }
void QuillonDeviceLink::EnableDataReceived() { client_->EnableDataReceived(); }
void QuillonDeviceLink::Wait(std::int32_t milliseconds) { client_->Wait(milliseconds); }
bool QuillonDeviceLink::IsPro() { return client_->IsPro(); }
void QuillonDeviceLink::CalcSeriesXRGB(double impedance, double phaseAngle)
{
    client_->CalcSeriesXRGB(impedance, phaseAngle);
}
void QuillonDeviceLink::CalcSeriesZ(double reactance, double resistance)
{
    client_->CalcSeriesZ(reactance, resistance);
}
double QuillonDeviceLink::dblReactance() { return client_->dblReactance(); }
double QuillonDeviceLink::dblResistance() { return client_->dblResistance(); }
double QuillonDeviceLink::dblSusceptance() { return client_->dblSusceptance(); }
double QuillonDeviceLink::dblConductance() { return client_->dblConductance(); }
double QuillonDeviceLink::dblImpedance() { return client_->dblImpedance(); }
double QuillonDeviceLink::dblPhaseAngle() { return client_->dblPhaseAngle(); }
