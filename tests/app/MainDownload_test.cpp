// The Download action and the download dialog, offscreen, with scripted dialogs and the
// simulated instrument as the driver: what is saved and opened, what is asked, what a failed or
// cancelled transfer leaves, the store range, the speeds, the USB picture and re-entry.

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

#include "Instrument.h"
#include "Main.h"
#include "MerovanTembra.h"
#include "MerovanTembraFrm.h"
#include "QtTestApplication.h"
#include "RecordGenerator.h"
#include "Registry.h"
#include "ScriptedDialogs.h"
#include "SimFtd2xx.h"
#include "TempDir.h"
#include "VelmoraLogger.h"

namespace fs = std::filesystem;

namespace {

// Builds an accepted file-dialog answer naming one file, which the tests queue in fileAnswers.
platform::FileDialogResult Picked(const fs::path& file) {
  platform::FileDialogResult r;
  r.Accepted = true;
  r.Files = {file.string()};
  return r;
}

// Holds temporary folders, scripted dialogs, the simulated USB driver and the driver it replaced,
// the main window, its download dialog, and the record the simulator serves.
struct DownloadWindowTest : ::testing::Test {
  TempDir appData;
  TempDir settings;
  TempDir files;
  ScopedScriptedDialogs dialogs;
  std::shared_ptr<instsim::SimFtd2xx> sim;
  std::shared_ptr<platform::Ftd2xx> previous;
  std::unique_ptr<TMainFrm> form;
  std::unique_ptr<TMerovanTembraFrm> dlg;
  fs::path record;

  // A record pair with one start at frame 1200 is written under "x"; the bytes of x.vmn are both
  // what the simulated instrument sends and what every save is compared against.
  void SetUp() override {
    setenv("APPDATA", appData.path().c_str(), 1);
    platform::SetSettingsFolder(settings.path());
    recgen::RecordParams p;
    p.startFrames = {1200};
    recgen::WriteRecordPair(p, files / "x");
    record = files / "x.vmn";
    form = std::make_unique<TMainFrm>();
    dlg = std::make_unique<TMerovanTembraFrm>(form.get());
    // The dialog is published through the global MerovanTembraFrm, so DownloadExecute works on
    // this instance.
    MerovanTembraFrm = dlg.get();
  }
  // The dialog is deleted before the form, its parent; deleting the form first would delete the
  // dialog as a child, and the unique_ptr would then delete it again. Logger messages are drained
  // so the next test starts with none.
  void TearDown() override {
    dlg.reset();
    form.reset();
    if (previous) platform::SetFtd2xx(previous);
    while (VelmoraLogger::hasMessages()) VelmoraLogger::getInstance().popMessage();
  }
  // Can be called several times in one test; only the first call keeps the driver it replaced, so
  // TearDown restores the original driver and not an earlier simulator.
  void Instrument(instsim::InstrumentConfig config) {
    sim = std::make_shared<instsim::SimFtd2xx>(std::move(config));
    auto old = platform::SetFtd2xx(sim);
    if (!previous) previous = old;
  }
  // An instrument that reports the Vmn system word and holds the record's bytes, so downloads are
  // expected to be saved as .vmn.
  instsim::InstrumentConfig RecordInstrument() {
    instsim::InstrumentConfig c;
    c.systemWord = TMerovanTembra::kSystemVmn;
    c.file = FileBytes(record);
    return c;
  }
  // Runs the Download action, pressing the dialog's Download button once it is shown.
  void RunAction() {
    // With dlg as context, the click is dropped if the dialog is gone; otherwise it runs once the
    // loop turns inside DownloadExecute and presses Download.
    QTimer::singleShot(0, dlg.get(), [this] { dlg->OkBtn->click(); });
    form->DownloadExecute(form.get());
  }
  std::string Caption() const { return form->windowTitle().toStdString(); }
};

}  // namespace

// The name is picked without a suffix and saved as rec1.vmn, then opened, so the caption is its
// file name; the one OK answers the prompt box, the only box shown.
TEST_F(DownloadWindowTest, DownloadSavesTheRecordAndOpensIt) {
  Instrument(RecordInstrument());
  dialogs->fileAnswers = {Picked(files / "rec1")};
  dialogs->boxAnswers = {platform::IDOK};
  RunAction();
  EXPECT_EQ(FileBytes(files / "rec1.vmn"), FileBytes(record));
  EXPECT_EQ(form->CurrentFileName, (files / "rec1.vmn").string());
  EXPECT_EQ(Caption(), "rec1.vmn");
  EXPECT_EQ(dlg->SavedKind, TMerovanTembraFrm::TSavedKind::Vmn);
  EXPECT_EQ(dialogs->fileRequests.at(0).DefaultExt, "");
  EXPECT_EQ(sim->m_baudRates.front(), 273000u);  // "High", the speed after construction
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"Select <Data download> and click <OK Button>"});
}

// With no length sent, the transfer times out; neither the picked name nor the name with the
// suffix may exist, and the caption and current file stay as set.
TEST_F(DownloadWindowTest, FailedOrCancelledTransferLeavesEverythingAsItWas) {
  instsim::InstrumentConfig noLength = RecordInstrument();
  noLength.noLength = true;
  Instrument(noLength);
  form->setWindowTitle("before");
  form->CurrentFileName = "kept";
  dialogs->fileAnswers = {Picked(files / "rec1")};
  dialogs->boxAnswers = {platform::IDOK};
  RunAction();
  EXPECT_FALSE(fs::exists(files / "rec1.vmn"));
  EXPECT_FALSE(fs::exists(files / "rec1"));
  EXPECT_EQ(Caption(), "before");
  EXPECT_EQ(form->CurrentFileName, "kept");
  EXPECT_EQ(dialogs->Texts().back(), " Error on Data: 0\nTime out Length ???");

  // Cancel in the middle of the blocks.
  Instrument(RecordInstrument());
  bool pressed = false;
  // Cancel is posted as a queued call once more than five requests have been made, so it runs from
  // the dialog's event loop during the transfer rather than inside the simulator's time callback.
  sim->m_onTime = [&](uint64_t) {
    if (!pressed && sim->instrument().m_requests.size() > 5) {
      pressed = true;
      QMetaObject::invokeMethod(dlg.get(), [this] { dlg->BitBtn1->click(); }, Qt::QueuedConnection);
    }
  };
  dialogs->fileAnswers = {Picked(files / "rec2")};
  dialogs->boxAnswers = {platform::IDOK};
  RunAction();
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(fs::exists(files / "rec2.vmn"));
  EXPECT_EQ(dlg->result(), QDialog::Rejected);
  EXPECT_EQ(dialogs->Texts().back(), "Select <Data download> and click <OK Button>");  // a cancel says nothing
  EXPECT_EQ(form->CurrentFileName, "kept");
}

// A word misread on the line (a byte sent twice before block 2 makes its length word read 0) is
// asked again and the record saved whole and opened; a failure the download cannot get past
// (a negative total) is shown with its reason and writes nothing.
TEST_F(DownloadWindowTest, AMisreadWordNeverSavesLessAndAFailureSaysWhy) {
  instsim::InstrumentConfig twice = RecordInstrument();
  ASSERT_GT(twice.file.size(), 2u * 528);
  // Sent before block 2's echo: the greeting (30 bytes), the opening twice, block 1.
  twice.lineFault = {instsim::LineFault::Kind::Duplicate, instsim::LineFault::Direction::Sent, 30 + 10 + 534 + 1, 1};
  Instrument(twice);
  dialogs->fileAnswers = {Picked(files / "rec1")};
  dialogs->boxAnswers = {platform::IDOK};
  // The duplicated byte must cost nothing: the saved file equals the record, and the prompt is the
  // only box.
  RunAction();
  EXPECT_EQ(FileBytes(files / "rec1.vmn"), FileBytes(record));
  EXPECT_EQ(form->CurrentFileName, (files / "rec1.vmn").string());
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"Select <Data download> and click <OK Button>"});

  // A negative announced total must stop the download with its value in the message, with nothing
  // saved and nothing opened.
  instsim::InstrumentConfig negative = RecordInstrument();
  negative.announcedTotal = -5;
  Instrument(negative);
  form->CurrentFileName = "kept";
  dialogs->fileAnswers = {Picked(files / "rec2")};
  dialogs->boxAnswers = {platform::IDOK};
  RunAction();
  EXPECT_FALSE(fs::exists(files / "rec2.vmn"));
  EXPECT_EQ(form->CurrentFileName, "kept");
  EXPECT_EQ(dialogs->Texts().back(), " Error on Data: 0\nBad total length -5");
}

TEST_F(DownloadWindowTest, CancelEndsQuietlyAtTheConnectBoxWhileTheDeviceIsTriedAndDuringSynchronisation) {
  enum When { ConnectBox, OpenTries, Synchronisation };
  // Three moments for Cancel: the connect box is cancelled while no device is attached, the device
  // is attached but held so opening keeps failing, or the device never answers. In each case the
  // dialog must end Rejected and write nothing.
  for (const When when : {ConnectBox, OpenTries, Synchronisation}) {
    instsim::InstrumentConfig config = RecordInstrument();
    if (when == Synchronisation) config.answerRate = 1;  // never answers the at-sign
    Instrument(config);
    sim->m_attached = when != ConnectBox;
    sim->m_held = when == OpenTries;
    dialogs->shown.clear();
    dialogs->boxAnswers = {when == ConnectBox ? platform::IDCANCEL : platform::IDOK};
    bool pressed = false;
    sim->m_onTime = [&, when](uint64_t now) {
      if (!pressed && now > (when == OpenTries ? 2000u : 8000u) && when != ConnectBox) {
        pressed = true;
        QMetaObject::invokeMethod(dlg.get(), [this] { dlg->BitBtn1->click(); }, Qt::QueuedConnection);
      }
    };
    // Target is set and exec is called directly, so no file dialog is opened; the OK click is
    // still posted first.
    dlg->Target = (files / "rec4").string();
    QTimer::singleShot(0, dlg.get(), [this] { dlg->OkBtn->click(); });
    dlg->exec();
    // Only the connect box's own text is expected when it is cancelled, taken from the first shown
    // box; cancelling the open tries shows no box at all; cancelling during synchronisation shows
    // only the prompt.
    const std::vector<std::string> expected =
        when == ConnectBox ? std::vector<std::string>{dialogs->shown.at(0).text}
        : when == OpenTries ? std::vector<std::string>{}
                            : std::vector<std::string>{"Select <Data download> and click <OK Button>"};
    EXPECT_EQ(dialogs->Texts(), expected) << when;
    EXPECT_EQ(dlg->result(), QDialog::Rejected) << when;
    EXPECT_FALSE(fs::exists(files / "rec4.vmn")) << when;
    if (when == OpenTries) {
      // Cancel is pressed after 2000 units of simulator time, so fewer than 200 open calls shows
      // the tries stopped.
      EXPECT_LT(sim->m_openCalls, 200) << "the tries went on after Cancel";
    }
    // The callback captures this iteration's pressed flag by reference, so it is cleared before
    // that flag goes out of scope.
    sim->m_onTime = nullptr;
  }
}

// The answer Yes allows replacing rec1.vmn, yet because no record arrives, its three bytes are
// kept and the window keeps its caption and file.
TEST_F(DownloadWindowTest, AnInstrumentWithNoRecordLeavesTheTargetAndOpensNothing) {
  instsim::InstrumentConfig empty = RecordInstrument();
  empty.file.clear();
  Instrument(empty);
  WriteBytes(files / "rec1.vmn", {1, 2, 3});
  form->setWindowTitle("before");
  form->CurrentFileName = "kept";
  dialogs->fileAnswers = {Picked(files / "rec1")};
  dialogs->boxAnswers = {platform::IDYES, platform::IDOK};
  RunAction();
  EXPECT_EQ(FileBytes(files / "rec1.vmn"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(dialogs->Texts().back(), "No record downloaded: nothing saved");
  EXPECT_EQ(form->CurrentFileName, "kept");
  EXPECT_EQ(Caption(), "before");
}

// The file dialog asks nothing itself (ConfirmOverwrite is false), so the question shown names the
// file actually replaced, and a typed ".vmn" is not doubled.
TEST_F(DownloadWindowTest, TheReplaceQuestionNamesTheFileSavedFirstAndAfterAFailure) {
  WriteBytes(files / "rec1.vmn", {1});
  WriteBytes(files / "rec2.vmn", {2});
  // Typed with its suffix: asked about rec1.vmn, which is the file replaced.
  Instrument(RecordInstrument());
  dialogs->fileAnswers = {Picked(files / "rec1.vmn")};
  dialogs->boxAnswers = {platform::IDYES, platform::IDOK};
  RunAction();
  EXPECT_EQ(dialogs->shown.at(1).text,
            (files / "rec1.vmn").string() + "\nalready exists. Replace it with the downloaded data?");
  EXPECT_FALSE(dialogs->fileRequests.at(0).ConfirmOverwrite);
  EXPECT_EQ(FileBytes(files / "rec1.vmn"), FileBytes(record));
  EXPECT_FALSE(fs::exists(files / "rec1.vmn.vmn"));

  // A failed save, then the name rec2: rec2.vmn exists, so it is asked about; No keeps it.
  Instrument(RecordInstrument());
  dialogs->shown.clear();
  // The first name lies in a folder that does not exist, so saving fails with a box and the name
  // is asked again; the second name exists, so the answers are OK to the prompt, OK to the failure
  // and No to replacing.
  dialogs->fileAnswers = {Picked(files / "missing" / "rec3"), Picked(files / "rec2")};
  dialogs->boxAnswers = {platform::IDOK, platform::IDOK, platform::IDNO};
  RunAction();
  const std::vector<std::string> texts = dialogs->Texts();
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[1].find("Cannot save " + (files / "missing" / "rec3.vmn").string()), 0u) << texts[1];
  EXPECT_EQ(texts[2], (files / "rec2.vmn").string() + "\nalready exists. Replace it with the downloaded data?");
  EXPECT_FALSE(dialogs->fileRequests.back().ConfirmOverwrite);
  EXPECT_EQ(FileBytes(files / "rec2.vmn"), std::vector<uint8_t>{2});
  EXPECT_EQ(dlg->SavedKind, TMerovanTembraFrm::TSavedKind::None);
}

// An existing rec1.iab is enough for the question; answering No ends the action before anything is
// written to the driver.
TEST_F(DownloadWindowTest, ExistingTargetIsReplacedOnlyWhenTheUserSaysSo) {
  Instrument(RecordInstrument());
  WriteBytes(files / "rec1.iab", {1, 2, 3});
  dialogs->fileAnswers = {Picked(files / "rec1")};
  dialogs->boxAnswers = {platform::IDNO};
  form->DownloadExecute(form.get());
  EXPECT_EQ(dialogs->Texts().back(), (files / "rec1.iab").string() + "\nalready exists. Replace it with the downloaded data?");
  EXPECT_TRUE(sim->m_written.empty());  // no transfer

  dialogs->fileAnswers = {Picked(files / "rec1")};
  dialogs->boxAnswers = {platform::IDYES, platform::IDOK};
  RunAction();
  EXPECT_TRUE(fs::exists(files / "rec1.vmn"));
}

// A last store below the first is raised to it, and the instrument then receives two four-byte
// little-endian words of 100; with this system word the stores are saved as a Kestrix file holding
// one measure named ST100.
TEST_F(DownloadWindowTest, StoresFrom100To50AreRaisedTo100AndSavedAsKestrixFile) {
  instsim::InstrumentConfig c;
  c.systemWord = 3;
  c.sizeWord = 260;
  c.stores = instsim::MakeStores(3, 120);
  Instrument(c);
  dlg->CSfirststore->setValue(100);
  dlg->CSlaststore->setValue(50);
  dialogs->fileAnswers = {Picked(files / "site")};
  dialogs->boxAnswers = {platform::IDOK};
  RunAction();
  EXPECT_EQ(dlg->CSlaststore->value(), 100);
  const auto& w = sim->m_written;
  const std::vector<uint8_t> range{100, 0, 0, 0, 100, 0, 0, 0};
  EXPECT_NE(std::search(w.begin(), w.end(), range.begin(), range.end()), w.end());
  TMerovan saved;
  saved.read((files / "site.binx").string(), nullptr);
  ASSERT_EQ(saved.m_tab_measure.size(), 1u);
  EXPECT_EQ(saved.m_tab_measure[0].getMeasureFileName(), "ST100");
  EXPECT_FALSE(fs::exists(files / "site"));
  EXPECT_EQ(dialogs->Texts().back(), "Measurements saved in the Kestrix file " + (files / "site.binx").string());
}

// First 1 and last 3 typed, the last number read by the instrument as 2: the result box says
// which store did not come under what was saved.
TEST_F(DownloadWindowTest, ATypedRangeThatEndsEarlyIsSaidInTheResultBox) {
  instsim::InstrumentConfig c;
  c.systemWord = 3;
  c.sizeWord = 260;
  c.stores = instsim::MakeStores(3, 3);
  // Received by the instrument: the at-sign, then the first and the last store numbers.
  c.lineFault = {instsim::LineFault::Kind::Flip, instsim::LineFault::Direction::Received, 1 + 4, 0x01};
  Instrument(c);
  dlg->CSfirststore->setValue(1);
  dlg->CSlaststore->setValue(3);
  dialogs->fileAnswers = {Picked(files / "site")};
  dialogs->boxAnswers = {platform::IDOK};
  RunAction();
  EXPECT_EQ(dialogs->Texts().back(), "Measurements saved in the Kestrix file " + (files / "site.binx").string() +
                                         "\nStore 3 did not come: the instrument ended after store 2");
}

// Five speeds in five columns, with High (index 4) chosen by default; the USB picture is
// ImageList3[0] while detached and ImageList3[1] while attached.
TEST_F(DownloadWindowTest, SpeedsPictureEnterAndReEntry) {
  ASSERT_EQ(dlg->BaudRateRBtn->count(), 5);
  EXPECT_EQ(dlg->BaudRateRBtn->item(4).toStdString(), "High");
  EXPECT_EQ(dlg->BaudRateRBtn->itemIndex(), 4);
  EXPECT_EQ(dlg->BaudRateRBtn->columns(), 5);

  Instrument(RecordInstrument());
  sim->m_attached = false;
  dlg->UpdateUsbPicture();
  EXPECT_EQ(dlg->Image2->pixmap().toImage(), dlg->ImageList3[0].toImage());
  sim->m_attached = true;
  dlg->UpdateUsbPicture();
  EXPECT_EQ(dlg->Image2->pixmap().toImage(), dlg->ImageList3[1].toImage());

  // Enter in "Last #:" at 57600 starts the download; a second start while it runs is refused.
  dlg->BaudRateRBtn->setItemIndex(2);
  dlg->Target = (files / "rec3").string();
  dialogs->boxAnswers = {platform::IDOK};
  int reentries = 0;
  // On the first callback after two requests, a transfer is running with OK disabled and Cancel
  // enabled; both an OK click and Enter are then refused, which m_openCalls staying 1 confirms.
  sim->m_onTime = [&](uint64_t) {
    if (reentries == 0 && sim->instrument().m_requests.size() > 2) {
      ++reentries;
      EXPECT_TRUE(dlg->Transferring());
      EXPECT_FALSE(dlg->OkBtn->isEnabled());
      EXPECT_TRUE(dlg->BitBtn1->isEnabled());
      dlg->OkBtnClick(dlg->OkBtn);  // refused
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(dlg->CSlaststore, &enter);  // refused
    }
  };
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // The whole download runs before sendEvent returns, so the saved file and the re-enabled OK
  // button can be checked right after.
  QApplication::sendEvent(dlg->CSlaststore, &enter);
  EXPECT_EQ(reentries, 1);
  EXPECT_EQ(sim->m_baudRates.front(), 57600u);
  EXPECT_EQ(sim->m_openCalls, 1);
  EXPECT_EQ(FileBytes(files / "rec3.vmn"), FileBytes(record));
  EXPECT_TRUE(dlg->OkBtn->isEnabled());
}
