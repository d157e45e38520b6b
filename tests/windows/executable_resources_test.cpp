// What the system reads from the built importador.exe, which the build puts
// beside this test: the version a technician sees in its Properties, and the
// manifest the loader applies at start-up.
#include "version.h"

#include "util/utf.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Takes this test's own module path up to and including its last backslash, then adds
// importador.exe.
std::wstring importador_exe()
{
    wchar_t buffer[4096];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
    std::wstring path(buffer, length);
    return path.substr(0, path.rfind(L'\\') + 1) + L"importador.exe";
}

// Reads the wide string as UTF-16 code units, as wchar_t is on Windows, up to its terminating
// null.
std::string utf8(const wchar_t* text)
{
    return utf16_to_utf8(std::u16string(text, text + wcslen(text)));
}

TEST(ExecutableResources, VersionResourceNamesTheProductAndThisBuild)
{
    const std::wstring exe = importador_exe();
    DWORD ignored = 0;
    // The size is asked for first and the whole block is read next. A size of zero means there is
    // no version resource, and GetLastError tells why.
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    ASSERT_NE(0u, size) << "no version resource in importador.exe (error " << GetLastError() << ")";
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));

    // This mirrors one entry of the Translation value: a language followed by a code page. Only
    // the first entry is used.
    struct Translation {
        WORD language, code_page;
    }* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // This check makes sure at least one whole entry was returned before it is read.
    ASSERT_GE(length, sizeof *translation);
    EXPECT_EQ(0x0416, translation->language) << "Brazilian Portuguese";

    const struct {
        const wchar_t* name;
        std::string expected;
    } cases[] = {
        {L"FileVersion", IMPORTADOR_VERSION_TEXT},
        {L"ProductVersion", IMPORTADOR_VERSION_TEXT},
        {L"ProductName", "Importador"},
        {L"FileDescription",
         std::string("Importação do catálogo de produtos (") + (sizeof(void*) == 8 ? "x64" : "x86") + ")"},
        {L"OriginalFilename", "importador.exe"},
    };
    for (const auto& c : cases) {
        wchar_t path[128];
        // The key has eight lowercase hex digits, the language followed by the code page. For
        // example, language 0x0416 and code page 0x04b0 give \StringFileInfo\041604b0\FileVersion.
        swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translation->language, translation->code_page,
                 c.name);
        wchar_t* value = nullptr;
        // A name that is missing records a failure and the loop moves on, so one missing string
        // does not hide the others.
        if (!VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &length) || !value) {
            ADD_FAILURE() << utf8(c.name) << " is missing";
            continue;
        }
        EXPECT_EQ(c.expected, utf8(value)) << utf8(c.name);
    }
    // The number the project declares, whatever git adds after it.
    EXPECT_EQ(0u, std::string(IMPORTADOR_VERSION_TEXT).find(IMPORTADOR_PROJECT_VERSION)) << IMPORTADOR_VERSION_TEXT;

    VS_FIXEDFILEINFO* fixed = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // In each DWORD, MAKELONG puts its second argument in the high word. For example, numbers 1,
    // 2, 3, 4 give MS 0x00010002 and LS 0x00030004.
    const WORD numbers[] = {IMPORTADOR_VERSION_NUMBERS};
    EXPECT_EQ(MAKELONG(numbers[1], numbers[0]), fixed->dwFileVersionMS);
    EXPECT_EQ(MAKELONG(numbers[3], numbers[2]), fixed->dwFileVersionLS);
    // Only the high half of the product version is compared.
    EXPECT_EQ(fixed->dwFileVersionMS, fixed->dwProductVersionMS);
    EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
}

// This deleter releases the activation context when the unique_ptr goes out of scope. That
// includes an early return from a failed ASSERT.
struct ActivationContextRelease {
    void operator()(HANDLE context) const { ReleaseActCtx(context); }
};
using ActivationContext = std::unique_ptr<void, ActivationContextRelease>;

// Reads one manifest setting as text into a buffer of 128 characters. If the query fails, it
// returns "(none)", so an absent setting shows up as a readable mismatch.
std::string context_setting(HANDLE context, const wchar_t* settings_namespace, const wchar_t* name)
{
    wchar_t value[128] = {};
    SIZE_T written = 0;
    if (!QueryActCtxSettingsW(0, context, settings_namespace, name, value, 128, &written)) return "(none)";
    return utf8(value);
}

// The identities of the context's assemblies, the exe's own first.
std::vector<std::string> context_assemblies(HANDLE context)
{
    SIZE_T needed = 0;
    // This first call passes no buffer and only learns the size needed.
    QueryActCtxW(0, context, nullptr, ActivationContextDetailedInformation, nullptr, 0, &needed);
    // The buffer is at least the header's size, so the assembly count can be read even when needed
    // comes back as zero.
    std::vector<char> detail(std::max<SIZE_T>(needed, sizeof(ACTIVATION_CONTEXT_DETAILED_INFORMATION)));
    if (!QueryActCtxW(0, context, nullptr, ActivationContextDetailedInformation, detail.data(), detail.size(),
                      nullptr))
        return {};
    const DWORD count = reinterpret_cast<ACTIVATION_CONTEXT_DETAILED_INFORMATION*>(detail.data())->ulAssemblyCount;
    std::vector<std::string> identities;
    // The assembly indices run from 1 up to and including count.
    for (DWORD index = 1; index <= count; ++index) {
        SIZE_T needed = 0;
        // Each assembly is measured first and fetched next. One with no size, a failed query or no
        // identity is left out.
        QueryActCtxW(0, context, &index, AssemblyDetailedInformationInActivationContext, nullptr, 0, &needed);
        std::vector<char> buffer(needed);
        const auto* assembly = reinterpret_cast<ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION*>(buffer.data());
        if (needed && QueryActCtxW(0, context, &index, AssemblyDetailedInformationInActivationContext,
                                   buffer.data(), needed, nullptr) &&
            assembly->lpAssemblyEncodedAssemblyIdentity)
            identities.push_back(utf8(assembly->lpAssemblyEncodedAssemblyIdentity));
    }
    return identities;
}

// The loader's own reading of the manifest, not a search of its text: a
// malformed manifest, or a dependency the system cannot resolve, fails here
// as it would fail the exe's start.
TEST(ExecutableResources, ManifestRunsAsInvokerWithCommonControls6AndPerMonitorDpi)
{
    const std::wstring exe = importador_exe();
    ACTCTXW request = {};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = exe.c_str();
    // This is the manifest resource the loader reads for a process. CreateActCtxW parses it, and
    // resolves its dependencies, as the loader would at start-up.
    request.lpResourceName = CREATEPROCESS_MANIFEST_RESOURCE_ID;
    HANDLE created = CreateActCtxW(&request);
    ASSERT_NE(INVALID_HANDLE_VALUE, created) << "no usable manifest in importador.exe (error " << GetLastError()
                                             << ")";
    // The handle is wrapped as soon as it is known to be valid, so it is released whichever
    // expectation fails.
    const ActivationContext context(created);

    // The setting comes back as the manifest's text, so both the order and the spacing must match.
    EXPECT_EQ("PerMonitorV2, PerMonitor",
              context_setting(context.get(), L"http://schemas.microsoft.com/SMI/2016/WindowsSettings",
                              L"dpiAwareness"));
    EXPECT_EQ("true/pm", context_setting(context.get(), nullptr, L"dpiAware"));

    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION run_level = {};
    ASSERT_TRUE(QueryActCtxW(0, context.get(), nullptr, RunlevelInformationInActivationContext, &run_level,
                             sizeof run_level, nullptr));
    // As invoker, the exe runs with its caller's rights and does not ask to be elevated.
    EXPECT_EQ(ACTCTX_RUN_LEVEL_AS_INVOKER, run_level.RunLevel);
    EXPECT_FALSE(run_level.UiAccess);

    // The common controls the loader bound: version 6, found by the system.
    const auto assemblies = context_assemblies(context.get());
    bool common_controls_6 = false;
    // Any one assembly whose identity names the common controls with a version beginning 6.0. is
    // enough. The whole list is printed on failure.
    for (const auto& identity : assemblies)
        common_controls_6 |= identity.find("Microsoft.Windows.Common-Controls") != std::string::npos &&
                             identity.find("version=\"6.0.") != std::string::npos;
    EXPECT_TRUE(common_controls_6) << ::testing::PrintToString(assemblies);
}

}  // namespace
