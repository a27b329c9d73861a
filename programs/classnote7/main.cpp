// Classnote7: the instructions an instructor left for the students, read-only.
// It has no data module and never starts, joins or tells the controller.
#include "classnote_window.h"
#include "suite_languages.h"
#include "crash_reports.h"
#include "kv_message_presenter.h"
#include "tool_registration.h"

int main(int argc, char** argv)
{
    kv::initExceptionHandling();
    // A plain-text instructions file is read in the main language's code page.
    kv::followMainLanguageCodePages();
    int exitCode = 0;
    {
        kv::KelvaneApplication app(argc, argv);
        kv::installMessageBoxPresenter();
        SetApplicationTitle(QStringLiteral("Instructions"));
        TFormClassnote form;
        form.show();
        exitCode = app.exec();
    }
    kv::finalizeExceptionHandling();
    return exitCode;
}
