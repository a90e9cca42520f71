#pragma once

#include <QString>

#include <cstdint>

// What the record reader needs of the firmware-upgrade wizard: the page it
// shows (2: warning and programming, when only the firmware version record is
// handled) and the label of the instrument's current version.
class UpgradeWizardView {
public:
    virtual ~UpgradeWizardView() = default;
    virtual std::int16_t CurrentPage() = 0;
    virtual void ShowCurrentVersion(const QString& strVersion) = 0;  // lblCurrentVersion(1)
};

namespace DeviceModule {
// The wizard registers itself while it is loaded (null: none).
void SetUpgradeWizard(UpgradeWizardView* wizard);
UpgradeWizardView* UpgradeWizard();
}  // namespace DeviceModule
