/*
 * Turns path macros supplied by the build into constants with external linkage. Including the
 * header matters: without its extern declarations these const pointers would be private to this
 * source, and the tests using them would fail to link.
 */
#include "tests/kestrand/e2e_paths.h"

namespace kestrand::e2e {

const char* const kKestrandBinary = KESTRAND_BINARY;
const char* const kChromiumFlagsFile = CHROMIUM_FLAGS_FILE;
const char* const kGelfClientScript = GELF_CLIENT_SCRIPT;
const char* const kLiveWallScript = LIVE_WALL_SCRIPT;
const char* const kLiveWallFitScript = LIVE_WALL_FIT_SCRIPT;
const char* const kLogsBrowserScript = LOGS_BROWSER_SCRIPT;
const char* const kIncidentsBrowserScript = INCIDENTS_BROWSER_SCRIPT;
const char* const kLighthouseScript = LIGHTHOUSE_SCRIPT;
const char* const kReadmePath = README_PATH;
const char* const kPromtool = PROMTOOL;
const char* const kScreenshotDir = SCREENSHOT_DIR;
const char* const kScreenshotPath = SCREENSHOT_PATH;
const char* const kLighthouseReportDir = LIGHTHOUSE_REPORT_DIR;

}  // namespace kestrand::e2e
