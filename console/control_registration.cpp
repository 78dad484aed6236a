/*
 * Finds the control library the console came with and registers it in process. It loads the
 * library with dlopen and calls its exported DllRegisterServer once the standard type library has
 * registered. Candidates are tried in the given order, and the first that registers ends the
 * search. When none does, the reason the last candidate gave goes into the exception's text.
 */
#include "console/control_registration.h"

#include <dlfcn.h>

#include <filesystem>

#include "console/program_dir.h"
#include "platform/com/registry.h"
#include "platform/com/strings_interface.h"
#include "platform/sys/exception.h"
#include "platform/sys/format.h"

namespace {

constexpr const char* kLibraryName = "libcelvane.so";

}  // namespace

std::vector<std::string> OwnControlLibraries()
{
    // The program's own directory comes first. The build location is added only when the build
    // defines PELORIN_BUILT_CONTROL.
    std::vector<std::string> libraries{ProgramDir() + kLibraryName};
#ifdef PELORIN_BUILT_CONTROL
    libraries.push_back(PELORIN_BUILT_CONTROL);
#endif
    return libraries;
}

void RegisterOwnControl(const std::vector<std::string>& libraries, const std::string& why)
{
    // The message keeps this text only when none of the libraries exists on disk.
    std::string failure = "no " + std::string(kLibraryName) + " beside the program";
    for (const std::string& library : libraries) {
        if (!std::filesystem::exists(library))
            continue;
        // Loaded for good, as creating the control would load it anyway.
        void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
        auto registerServer = handle ? reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllRegisterServer")) : nullptr;
        if (!registerServer) {
            // For a library that loaded but lacks the export, that fact is recorded. For one that
            // did not load, dlerror's text is recorded.
            failure = handle ? library + " has no DllRegisterServer" : dlerror();
            continue;
        }
        // Both registrations must succeed. A failure of either moves on to the next candidate and
        // replaces the recorded reason.
        if (SUCCEEDED(RegisterStdTypeLibrary()) && SUCCEEDED(registerServer()))
            return;
        failure = "registering " + library + " failed";
    }
    throw Exception(Format("The Celvane control is not registered (%s; %s). Register it with: gwregsvr "
                           "/path/to/%s (the registry is %s)",
                           why.c_str(), failure.c_str(), kLibraryName, Registry::DefaultPath().c_str()));
}
