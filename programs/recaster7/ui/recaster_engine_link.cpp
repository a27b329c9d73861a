#include "recaster_engine_link.h"

namespace recaster {

namespace {

// Stands where the conversion engine goes: it offers no services, so every run that needs
// the engine is refused by the window with a message, and no file is touched.
class TNoEngineLink final : public TRecasterEngineLink {
public:
    bool available() const override { return false; }
    TSetUpServices services() override { return {}; }
    void BeginRun(const TRunPlan&, const TRunCallbacks&) override { }
    bool FilterFile(const QString&) override { return false; }
    TFileOutcome ConvertFile(const QString&, const QString&, const QString&, kv::TDateTime) override
    {
        return {};
    }
    int FinishRun() override { return 0; }
};

} // namespace

std::unique_ptr<TRecasterEngineLink> MakeRecasterEngineLink()
{
    return std::make_unique<TNoEngineLink>();
}

} // namespace recaster
