/*
 * Fills the window's note and help boxes and ties the window into the monitor's start-up.
 * FormCreate carries out none of the steps itself: it wraps them as lambdas over the form in a
 * StartUpSteps, adds the driver and settings pointers, and hands the lot to StartMonitor together
 * with the form's monitor. FillNotes goes in as one of those steps.
 */
#include "app/StartUp.h"

#include "core/RangeError.h"
#include "ui/QM471u1.h"

namespace {

// The last note is two adjacent literals joined into one string, which makes eight entries. A
// comma dropped elsewhere would join two notes and leave a null pointer in the last slot for
// FillNotes to pass to AppendLog.
const char* const kNotes[8] = {
    "QM471 reads the four channels of a DS2450 quad A/D converter and logs what changes.",
    "Written in 2005 by the QM471 developers; rewritten for Linux and Qt in 2026.",
    "You may pass this program on freely, unchanged and with these notes, at no charge.",
    "The authors' page is on the net; if the address has moved, search for \"QM471 1-Wire monitor\".",
    "Thanks to everyone who tried it out. It is offered as is: errors are possible, use it with care.",
    "The program was written by studying the example software that Dallas Semiconductor",
    "published for its 1-Wire parts, and owes much to it.",
    "\"1-Wire\" is a trademark of Dallas Semiconductor. The authors are not connected with the "
    "chip maker, and the program is not endorsed by it.",
};

const char* const kHelpNote =
    "\"MicroLan\", \"1-Wire\" and related names are trademarks of Dallas Semiconductor; see the "
    "chip maker's web site for the parts, and the authors' page for this program.";

}  // namespace

void FillNotes(TQM471f1& form) {
  form.Memo1()->clear();
  for (const char* note : kNotes) form.AppendLog(note);
  form.meHelp()->clear();
  for (const char* line : {kHelpNote, " ", "", " ", "", " "}) {
    form.meHelp()->appendPlainText(QString::fromLatin1(line));
  }
}

void FormCreate(TQM471f1& form, const std::string& unitVersion, tmex::Driver* driver, Settings* settings) {
  // The lambdas hold the form by reference, so it must outlive every call of a step.
  StartUpSteps steps;
  // Each caption is written from the byte just stored, not from the widget again, so the window
  // shows what the state holds.
  steps.startSettings = [&form](MonitorState& st) {
    form.SetLogCaption("Log");
    st.BoundarySM = CheckedByte(form.sbSM()->value());
    st.BoundaryML = CheckedByte(form.sbML()->value());
    TQM471f1::SetCaption(form.laSM(), std::to_string(st.BoundarySM));
    TQM471f1::SetCaption(form.laML(), std::to_string(st.BoundaryML));
    st.Sensitivity = CheckedByte(form.ScrollBar1()->value());
    TQM471f1::SetCaption(form.laSens(), std::to_string(st.Sensitivity));
  };
  steps.prepare = [&form] {
    form.meFile()->hide();
    form.meFile()->setLineWrapMode(QPlainTextEdit::NoWrap);
    form.paHelp()->hide();
    form.RadioButton1()->show();
    form.setWindowTitle(kWindowCaption);
  };
  steps.iniLines = [&form](const std::vector<std::string>& lines) { TQM471f1::SetLines(form.meFile(), lines); };
  steps.driver = driver;
  steps.settings = settings;
  steps.beforeSetUp = [&form] { FillNotes(form); };
  StartMonitor(form.GetMonitor(), unitVersion, steps);
}
