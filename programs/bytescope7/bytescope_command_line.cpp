/*
 * Parses Bytescope7's command line into a TKVParamsFound and opens the log that "/log" asks for.
 * Each call resets `found` and reads from a position the caller keeps, so a call reports only the
 * parameters it consumed. A parameter is tried in turn as "/log", as a two-character switch, as
 * one of the tool short names, and otherwise joins formatted_params.
 */
#include "bytescope_command_line.h"

#include "log_file.h"
#include "tool_tables.h"
#include "tool_registration.h"
#include "kvhub7.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Never reset: once every argument is consumed, a further call returns an empty result.
int global_param_position = 0;
} // namespace

namespace kv {

QString defaultCommandLineLogName()
{
    QString folder = GetUserReadWriteFolder();
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder + QStringLiteral("KVlog.txt");
}

bool prepareLogFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW makes the open fail when the name is a symbolic link; O_CREAT with O_APPEND
    // creates a missing log without truncating an existing one; 0600 applies only on creation.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    // Rejects anything that opened but is not a regular file, such as a FIFO or a device.
    const bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return plain;
}

} // namespace kv

void ParseCommandLine(TKVParamsFound& found)
{
    const QStringList args = QCoreApplication::arguments();
    // mid(1) drops the program's own name.
    ParseCommandLine(found, args.mid(1), global_param_position);
}

void ParseCommandLine(TKVParamsFound& found, const QStringList& params, int& position)
{
    found = TKVParamsFound {};
    while (position < params.size()) {
        // The position advances before any check, so an empty or rejected parameter is still
        // consumed.
        const QString p = params[position++];
        if (p.isEmpty())
            continue;
        if (p == QLatin1String("/log")) {
            QString log;
            // The next parameter is taken whatever it is: "/log -C" makes "-C" the log name.
            if (position < params.size())
                log = params[position++];
            else
                log = kv::defaultCommandLineLogName();
            // A rejected name is consumed but sets no flag and changes no logging state.
            if (!kv::prepareLogFile(log))
                continue; // a link or an unusable name: no log
            SetTheLogFilename(log);
            SetLogFilename(log);
            found.logfilename = log;
            found.parms_found |= kParamLog;
            SetLogging(true);
            RefreshLoggingState();
            AddToLogFile(
                QStringLiteral("---- %1 %2 ----")
                    .arg(Tool_Name(ttBytescope), QDateTime::currentDateTime().toString(Qt::ISODate)));
            continue;
        }
        // Exactly two characters; the letter is compared case-sensitively, so "-c" reaches the
        // default case and is ignored.
        const bool switchLead = p.size() == 2 && (p[0] == u'-' || p[0] == u'/' || p[0] == u'\\');
        if (switchLead && p != QLatin1String("//") && p != QLatin1String("\\\\")) {
            switch (p[1].unicode()) {
            case u'C':
                found.parms_found |= kParamC;
                break;
            case u'K':
                found.parms_found |= kParamK;
                break;
            case u'W':
                found.parms_found |= kParamW;
                break;
            case u'I':
                found.parms_found |= kParamI;
                break;
            case u'G':
                found.parms_found |= kParamG;
                break;
            case u'F':
                // The cast is needed because ~ promotes to int. F clears Y while Y sets both, so
                // "-Y -F" leaves F alone and "-F -Y" leaves both.
                found.parms_found = uint16_t((found.parms_found | kParamF) & ~kParamY);
                break;
            case u'Y':
                found.parms_found |= kParamF | kParamY;
                break;
            default:
                break; // other letters are accepted and ignored
            }
            continue;
        }
        bool isTool = false;
        for (int tool = 0; tool <= 17; ++tool) {
            const QString shortName = GetShortToolFilename(tool);
            // Exact, case-sensitive match on the tool's short name; tools whose short name is
            // empty are skipped.
            if (!shortName.isEmpty() && p == shortName) {
                found.parms_found |= kParamTool;
                found.tool_wanted = uint8_t(tool);
                isTool = true;
                break;
            }
        }
        if (isTool)
            continue;
        // Joined by single spaces: "My" then "File.txt" gives "My File.txt".
        if (!found.formatted_params.isEmpty())
            found.formatted_params += u' ';
        found.formatted_params += p;
    }
}
