// A utility program made of the base window alone. Besides what every tool
// does, its window understands two messages: WM_USER+900 closes it and
// WM_USER+901 throws an exception from the event handler.
#include "dialog_routines.h"
#include "tool_tables.h"
#include "base_window.h"
#include "kv_messages.h"
#include "kv_startup.h"

#include <QByteArray>

#include <stdexcept>

namespace {

constexpr uint32_t kCloseMessage = kv::WM_USER + 900;
constexpr uint32_t kThrowMessage = kv::WM_USER + 901;

class TFormTestTool : public TFormUtilitiesBase {
public:
    TFormTestTool() { setObjectName(QStringLiteral("FormTestTool")); }

    bool WindowMessage(uint32_t message, uint32_t wParam, int32_t lParam) override
    {
        if (message == kCloseMessage) {
            close();
            return true;
        }
        if (message == kThrowMessage)
            throw std::runtime_error("deliberate failure in a message handler");
        return TFormUtilitiesBase::WindowMessage(message, wParam, lParam);
    }
};

} // namespace

int main(int argc, char** argv)
{
    bool ok = false;
    const int tool = qEnvironmentVariableIntValue("KV_TESTAPP_TOOL", &ok);
    return kv::runUtilityProgram(
        uint8_t(ok ? tool : ttBoxwright),
        [] {
            // No dialog may wait for a person here: answer every one at once.
            static kv::ScriptedDialogs dialogs;
            return new TFormTestTool;
        },
        argc, argv);
}
