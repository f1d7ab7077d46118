// Each tool's command line as a person types it: the programs themselves,
// their exit status and what they say.

#include <gtest/gtest.h>

#include <QProcess>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each ToolCase row is one run of a real program: its arguments and environment changes go in, and
// its exit status and a piece of its output are checked against the row. The status also picks the
// stream to search. A second test reads the first line of each manual page and looks for the same
// version string that the --version rows expect.
struct ToolCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  int status;
  // Matched as a substring, so a row holds only the telling part of a message and the words around
  // it can change freely.
  const char* says;  // on stderr for an error, on stdout otherwise
  // The environment's changes: NAME=VALUE sets, NAME= takes it away.
  std::vector<std::string> env = {};
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in ToolCase's namespace.
// Without it a failure would show the parameter as raw bytes instead of its name.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

// No state is shared between cases: each one starts a process of its own, so rows can be added,
// dropped or reordered freely.
class ToolOptions : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolOptions, ExitWithTheirStatusAndSayWhy) {
  const ToolCase& c = GetParam();
  QProcess process;
  QStringList args;
  // The arguments go over as a list with no shell between, so spaces, quotes and a bare "--" reach
  // the program exactly as the row has them.
  for (const std::string& a : c.args) args << QString::fromStdString(a);
  // Starts from the test's own environment, so whatever a row doesn't name is inherited from the
  // machine running the tests.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const std::string& e : c.env) {
    // Each entry needs its '='. "DISPLAY=:99" splits at index 7 into the name DISPLAY and the
    // value ":99".
    const auto equals = e.find('=');
    const QString name = QString::fromStdString(e.substr(0, equals));
    // Nothing after the '=' means removal: "DISPLAY=" has its '=' at 7 and a size of 8. A row
    // therefore can't set a variable to an empty value, only take it away.
    if (equals + 1 == e.size()) environment.remove(name);
    else environment.insert(name, QString::fromStdString(e.substr(equals + 1)));
  }
  process.setProcessEnvironment(environment);
  process.start(QString::fromLatin1(c.program), args);
  // False if the program could not be started or is still running after 20 s. Stopping here
  // matters, as there would be no exit status to judge; the QProcess destructor then kills a
  // process left running.
  ASSERT_TRUE(process.waitForFinished(20000)) << c.program;
  // QProcess keeps the two streams in separate buffers, so both can still be read in full once the
  // program has ended.
  const std::string out = process.readAllStandardOutput().toStdString();
  const std::string err = process.readAllStandardError().toStdString();
  // Both streams are printed on a mismatch, since the reason may be on the one that the checks
  // below don't search.
  EXPECT_EQ(process.exitCode(), c.status) << out << err;
  if (c.status == 0) {
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    // Success has to be silent on stderr, so even a stray library warning fails the case.
    EXPECT_EQ(err, "");
  } else {
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    // Counts line ends, so the message must finish with a newline and have no other: a usage text
    // added after the error would fail here.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;  // one line
  }
}

// Status 0 is for help, version and a completed run, 2 for a refused command line, and 1 for a run
// that fails after its arguments were accepted. Rows about a missing display also remove
// QT_QPA_PLATFORM, because an inherited value such as offscreen would let Qt start without one.
// The version is joined on as an adjacent string literal, so the macros must expand to literals.
// Row names become test names: they must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Tools, ToolOptions,
    ::testing::Values(
        ToolCase{"ScanHelp", QM471_SCAN, {"--help"}, 0, "Usage: qm471-scan PORT TYPE"},
        ToolCase{"MonitorHelpWithoutADisplay", QM471, {"--help"}, 0, "Usage: qm471 [Qt options]",
                 {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}},
        ToolCase{"MonitorVersion", QM471, {"--version"}, 0, "qm471 " QM471_VERSION, {"DISPLAY=", "QT_QPA_PLATFORM="}},
        ToolCase{"MonitorWithoutADisplay", QM471, {}, 1, "qm471: no display to show the window on",
                 {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}},
        ToolCase{"MonitorWithADisplayThatIsNotThere", QM471, {}, 1,
                 "qm471: cannot open a window (could not connect to display :99)",
                 {"DISPLAY=:99", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}},
        ToolCase{"MonitorTakesQtsOwnOptions", QM471, {"-platform", "nosuchplatform"}, 1,
                 "qm471: cannot open a window", {"QT_QPA_PLATFORM="}},
        ToolCase{"ServiceHelp", QM471D, {"--help"}, 0, "Usage: qm471d [--config-dir DIR]"},
        ToolCase{"ServiceVersion", QM471D, {"--version"}, 0, "qm471d " QM471_VERSION},
        ToolCase{"ServiceUnknownArgument", QM471D, {"--daemon"}, 2, "qm471d: unknown argument \"--daemon\""},
        ToolCase{"ServiceConfigDirWithoutAFolder", QM471D, {"--config-dir"}, 2, "--config-dir needs a folder"},
        ToolCase{"ServiceConfigDirEmpty", QM471D, {"--config-dir="}, 2, "--config-dir needs a folder"},
        ToolCase{"ScanVersion", QM471_SCAN, {"--version"}, 0, "qm471-scan " QM471_VERSION},
        ToolCase{"ScanUnknownOption", QM471_SCAN, {"0", "5", "--loud"}, 2, "Unknown option 'loud'"},
        ToolCase{"ScanMissingValue", QM471_SCAN, {"0", "5", "--write", "--id"}, 2, "Missing value after '--id'"},
        ToolCase{"ScanExtraArgument", QM471_SCAN, {"0", "5", "7"}, 2, "port digit and the adapter type digit"},
        ToolCase{"ScanIdWithoutWrite", QM471_SCAN, {"0", "9", "--id", "0D00000007A35120"}, 2, "needs --write"},
        ToolCase{"Ds9097uHelp", DS9097U_EMULATOR, {"--help"}, 0, "--line-limit"},
        ToolCase{"Ds9097uVersion", DS9097U_EMULATOR, {"--version"}, 0, " " QM471_VERSION},
        ToolCase{"Ds9097uUnknownOption", DS9097U_EMULATOR, {"--speed"}, 2, "Unknown option 'speed'"},
        ToolCase{"Ds9097uMissingValue", DS9097U_EMULATOR, {"--silent-after"}, 2, "Missing value after '--silent-after'"},
        ToolCase{"Ds9097uExtraArgument", DS9097U_EMULATOR, {"--timing", "now"}, 2, "unexpected argument \"now\""},
        ToolCase{"Ds9097eHelp", DS9097E_EMULATOR, {"--help"}, 0, "--usb-latency"},
        ToolCase{"Ds9097eLineLimitIsTheDs9097usOwn", DS9097E_EMULATOR, {"--line-limit", "9600"}, 2,
                 "Unknown option 'line-limit'"},
        ToolCase{"Ds9490Help", DS9490_EMULATOR, {"--help"}, 0, "-- COMMAND"},
        ToolCase{"Ds9490SerialFaultsRefused", DS9490_EMULATOR,
                 {"--silent-after", "3", "--garble-after", "1", "--", "true"}, 2, "Unknown options: silent-after, garble-after"},
        ToolCase{"Ds9490ConverterAwayFromTheStart", DS9490_EMULATOR, {"--away-at", "0,60", "--", QM471_SCAN, "0", "6"},
                 1, "nothing on the 1-Wire net answers"},
        ToolCase{"Ds9490UsbLatencyRefused", DS9490_EMULATOR, {"--usb-latency", "1", "--", "true"}, 2,
                 "Unknown option 'usb-latency'"},
        ToolCase{"Ds9490DashWithoutCommand", DS9490_EMULATOR, {"--timing", "--"}, 2, "needs a command"},
        ToolCase{"Ds2482Help", DS2482_EMULATOR, {"--help"}, 0, "--model <100|800>"},
        ToolCase{"Ds2482EightChannelsAndAChannelEach", DS2482_EMULATOR,
                 {"--model", "800", "--channel", "5", "--address", "1F", "--also", "7F000000001B4A20@3", "--", "true"},
                 0, ""},
        ToolCase{"Ds2482ModelIs100Or800", DS2482_EMULATOR, {"--model", "400", "--", "true"}, 2, "100 or 800"},
        ToolCase{"Ds2482ChannelNeedsA800", DS2482_EMULATOR, {"--channel", "5", "--", "true"}, 2,
                 "--channel needs --model 800"},
        ToolCase{"Ds2482A100HasTwoAddressPins", DS2482_EMULATOR, {"--address", "1C", "--", "true"}, 2,
                 "18 to 1B on a -100"},
        ToolCase{"Ds2482DeviceOnAChannelNeedsA800", DS2482_EMULATOR, {"--also", "7F000000001B4A20@3", "--", "true"},
                 2, "--also ID@K needs --model 800"},
        ToolCase{"Ds2482NoSuchBus", DS2482_EMULATOR, {"--bus", "12", "--", "true"}, 2, "bus number 0 to 9"},
        ToolCase{"Ds2482SerialFaultsRefused", DS2482_EMULATOR, {"--garble-after", "1", "--", "true"}, 2,
                 "Unknown option 'garble-after'"},
        ToolCase{"Ds2482ConverterAwayFromTheStart", DS2482_EMULATOR, {"--away-at", "0,60", "--", QM471_SCAN, "1", "7"},
                 1, "nothing on the 1-Wire net answers"},
        ToolCase{"PlotHelp", QM471_PLOT, {"--help"}, 0, "Usage: qm471-plot [FILE.csv... | FOLDER]", {"DISPLAY="}},
        ToolCase{"PlotVersion", QM471_PLOT, {"--version"}, 0, "qm471-plot " QM471_VERSION, {"DISPLAY="}},
        ToolCase{"PlotWindowWithoutADisplay", QM471_PLOT, {"/nonexistent"}, 1, "qm471-plot: no display to show the window on",
                 {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}},
        ToolCase{"PlotSizeNeedsWidthAndHeight", QM471_PLOT, {"--png", "x.png", "--size", "big"}, 2, "--size needs WIDTHxHEIGHT"},
        ToolCase{"PlotUnknownOption", QM471_PLOT, {"--bars"}, 2, "unknown option \"--bars\""},
        ToolCase{"PlotConverterThatIsAPath", QM471_PLOT, {"--png", "x.png", "--converter", "../etc"}, 2,
                 "--converter needs the name of a [converter] section of qm471.conf"},
        ToolCase{"FirstRunHelp", QM471_FIRST_RUN, {"--help"}, 0, "Usage: qm471-first-run"},
        ToolCase{"FirstRunVersion", QM471_FIRST_RUN, {"--version"}, 0, "qm471-first-run " QM471_VERSION},
        ToolCase{"FirstRunTakesNoArguments", QM471_FIRST_RUN, {"now"}, 2, "takes no arguments"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each manual page says the version the programs print.
TEST(ManualPages, CarryTheProjectsVersion) {
  // Counted so that an empty folder fails at the end instead of passing with nothing checked.
  int pages = 0;
  // Takes every entry directly in the folder, whatever its extension, so anything put there must
  // be a manual page. A folder that doesn't exist throws and fails the test.
  for (const auto& entry : std::filesystem::directory_iterator(QM471_MAN_DIR)) {
    std::ifstream in(entry.path());
    std::string first;
    // An empty or unreadable file leaves the string empty, which the check below then reports with
    // the file's path.
    std::getline(in, first);
    // The quotes are part of the match, so the version has to be whole: a page with "QM471 1.20"
    // would not pass for 1.2. Being an EXPECT, it lets one run name every outdated page.
    EXPECT_NE(first.find("\"QM471 " QM471_VERSION "\""), std::string::npos) << entry.path() << ": " << first;
    ++pages;
  }
  EXPECT_GT(pages, 0);
}

}  // namespace
