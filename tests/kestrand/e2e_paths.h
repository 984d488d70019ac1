// Where the end-to-end tests find the binary under test, their scripts and
// their output folder. The build names them to one source (e2e_paths.cpp)
// alone, so the tests themselves compile the same in any checkout, and a
// fresh clone in another folder finds them in the compiler cache.
#pragma once

namespace kestrand::e2e {

extern const char* const kKestrandBinary;
extern const char* const kChromiumFlagsFile;
extern const char* const kGelfClientScript;
extern const char* const kLiveWallScript;
extern const char* const kLiveWallFitScript;
extern const char* const kLogsBrowserScript;
extern const char* const kIncidentsBrowserScript;
extern const char* const kLighthouseScript;
extern const char* const kReadmePath;
// promtool, or empty when it is not installed.
extern const char* const kPromtool;
// The test folder in the build: screenshots and page audits are left here.
extern const char* const kScreenshotDir;
extern const char* const kScreenshotPath;
extern const char* const kLighthouseReportDir;

}  // namespace kestrand::e2e
