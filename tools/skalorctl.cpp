// skalorctl: drives the driver object the way a script drives the COM object, members by name.
//   skalorctl [--settings FILE] STEP...
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "driver/skalor.h"
#include "platform/codepage.h"
#include "platform/settings_store.h"
#include "tools/ctl_steps.h"

namespace {

using namespace skalor::ctl;

// Printed on stdout for --help, and on stderr after the message when Usage reports an error.
const char kUsage[] =
    "usage: skalorctl [--settings FILE] STEP...\n"
    "\n"
    "Runs the steps in order on one driver object, created and released as a COM client would.\n"
    "  Name          call the method Name; prints \"Name: <result code>\"\n"
    "  Name=Value    put the property Name\n"
    "  Name?         get the property Name; prints \"Name: <value>\"\n"
    "Member names are those of the type library, case ignored. Values:\n"
    "  long, unsigned long   decimal digits with an optional sign: 5, -20\n"
    "  boolean               true or false, -1 or 0\n"
    "  double                C locale, '.' before the decimals: 1.5, -2e3\n"
    "  currency              at most 4 decimals, read exactly: 12.99, -0.0001\n"
    "  date                  YYYY-MM-DD or YYYY-MM-DD HH:MM:SS\n"
    "  text                  as given, UTF-8\n"
    "Values print the same way; currency and doubles without trailing zeros, dates without the time at\n"
    "midnight.\n"
    "\n"
    "Options:\n"
    "  --settings FILE   keep the driver's settings in FILE (.reg format) for this run instead of the\n"
    "                    system's store (on Linux $SKALOR_SETTINGS or ~/.config/skalor/settings.reg,\n"
    "                    on Windows the registry)\n"
    "  --help            this text\n"
    "On Linux the serial port COMn is the device in $SKALOR_COM<n>, else /dev/ttyS<n-1>.\n"
    "\n"
    "Exit status: 0 when every step ran (device outcomes are the printed result codes); 1 when the\n"
    "driver object failed with an exception; 2 for a step that names no member, has the wrong form or\n"
    "a value of the wrong type (nothing runs then); 3 when a step's member is declared but not built\n"
    "yet (the steps before it ran, none after it).\n"
    "\n"
    "Example:\n"
    "  SKALOR_COM1=/dev/pts/5 skalorctl DeviceInterface=0 ComNumber=1 Connect GetSkStatus VersionSk? \\\n"
    "      ResultCodeDescription? Disconnect\n";

// Returns the status, so that a caller can report and leave in one statement. A wrong option ends
// with the same status as a wrong step.
int Usage(const std::string& message) {
    std::fprintf(stderr, "skalorctl: %s\n%s", message.c_str(), kUsage);
    return kExitBadStep;
}

// Ends the run once the object is released: what it and the settings store still hold goes with the
// process, not freed block by block (a store of many devices holds many).
[[noreturn]] void End(int status) {
    // std::_Exit runs no destructors and is not bound to flush streams, so output still buffered
    // in the C++ and C streams has to be pushed out here.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

// Reads the options, checks the steps, installs the settings store, then creates the object, runs
// the steps and shuts it down. Once the object is constructed the run normally leaves through End;
// the returns serve early exits and exceptions that reach the outer handlers.
int Run(const std::vector<std::string>& args) {
    std::string settingsPath;
    bool haveSettings = false;
    std::vector<std::string> stepTexts;
    bool optionsDone = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Options may stand between steps. After "--" an argument starting with '-' is a step too.
        // An empty argument also counts as a step, which ParseStep then refuses because it names
        // no member.
        if (optionsDone || a.empty() || a[0] != '-') {
            stepTexts.push_back(a);
        } else if (a == "--") {
            optionsDone = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (a == "--settings") {
            if (i + 1 >= args.size() || args[i + 1].empty()) return Usage("--settings needs a file");
            // The next argument is the file whatever it looks like: in "--settings Connect" the
            // word Connect is not a step.
            settingsPath = args[++i];
            haveSettings = true;
        } else if (a.rfind("--settings=", 0) == 0) {
            // 11 is the length of "--settings=".
            settingsPath = a.substr(11);
            if (settingsPath.empty()) return Usage("--settings needs a file");
            haveSettings = true;
        } else {
            return Usage("unknown option " + a);
        }
    }
    if (stepTexts.empty()) return Usage("no steps given");

    // Every step is checked before the object exists, so that a wrong one touches nothing.
    std::vector<Step> steps(stepTexts.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        std::string error;
        if (!ParseStep(stepTexts[i], steps[i], error)) {
            std::fprintf(stderr, "skalorctl: %s\n", error.c_str());
            return kExitBadStep;
        }
    }

    std::unique_ptr<skalor::platform::SettingsStore> store;
    if (haveSettings) {
        store = skalor::platform::CreateFileSettingsStore(settingsPath);
        // Installed before the object is created, so that the object starts with it. The call gets
        // a bare pointer while store keeps ownership, so store must outlive the use of it. Without
        // --settings nothing is set here.
        skalor::platform::SetSettingsStore(store.get());
    }
    int status = kExitOk;
    try {
        skalor::TSkalor object;
        try {
            object.Initialize();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "skalorctl: the driver object failed to start: %s\n", e.what());
            // After a failed start neither the steps nor Destroy run; control goes straight to End
            // with this status.
            status = kExitFault;
        }
        // Only a warning: the steps still run and the exit status does not change.
        if (status == kExitOk && !object.SettingsNotSaved.empty()) {
            std::fprintf(stderr, "skalorctl: warning: %s\n", object.SettingsNotSaved.c_str());
        }
        if (status == kExitOk) {
            // RunSteps turns exceptions from the steps into a status, so Destroy below is reached
            // after a failed step as well.
            status = RunSteps(object, steps, std::cout, std::cerr);
            std::cout.flush();
            // Released as a COM client releases it, whatever the steps did.
            try {
                object.Destroy();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "skalorctl: the driver object failed to shut down: %s\n", e.what());
                // A failed shutdown changes the status only if the steps went well; otherwise the
                // earlier failure is the one reported.
                if (status == kExitOk) status = kExitFault;
            }
        }
        // Does not return, and object is still in scope here, so neither its destructor nor that
        // of store runs.
        End(status);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "skalorctl: %s\n", e.what());
        status = kExitFault;
    } catch (...) {
        std::fprintf(stderr, "skalorctl: an unknown exception\n");
        status = kExitFault;
    }
    // Reached only after an exception caught by the outer handlers. The pointer is withdrawn
    // before store is destroyed at the return, so it is not left dangling.
    skalor::platform::SetSettingsStore(nullptr);
    return status;
}

}  // namespace

#ifdef _WIN32
// The command line as the system holds it, UTF-16, so that texts keep every character.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::u16string text;
        // wchar_t has 16 bits on Windows, so each unit is copied unchanged and surrogate pairs
        // stay whole for ToUtf8.
        for (const wchar_t* p = argv[i]; *p; ++p) text.push_back(static_cast<char16_t>(*p));
        args.push_back(skalor::platform::ToUtf8(text));
    }
    return Run(args);
}
#else
// Skips the program name. The bytes are passed on as they came; ParseStep and the text parser
// check that they are UTF-8.
int main(int argc, char** argv) { return Run(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
