// Classnote7: the instructions an instructor left for the students, read-only.
// It has no data module and never starts, joins or tells the controller.
#include "ClassnoteForm.h"
#include "LinguasNoSistemaU.h"
#include "exception_handling_unit.h"
#include "kv_message_presenter.h"
#include "kvane_minimal.h"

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
