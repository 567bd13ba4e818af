// "Add to Kestrix file" and "Add all channels to Kestrix file" in the main window, offscreen, on
// a generated record pair whose channels were computed: the records that reach the file, the
// file dialog, the messages, and files that are refused.

#include <QComboBox>
#include <QStatusBar>
#include <cerrno>
#include <chrono>
#include <functional>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>

#include "Compute.h"
#include "FileFaults.h"
#include "FileLock.h"
#include "KestrixAddCore.h"
#include "LabeledEdit.h"
#include "Main.h"
#include "Merovan.h"
#include "MerovanKestrixII.h"
#include "QtTestApplication.h"
#include "RecordGenerator.h"
#include "Registry.h"
#include "SampleFill.h"
#include "SaveFile.h"
#include "ScriptedDialogs.h"
#include "Shell.h"
#include "TempDir.h"

namespace fs = std::filesystem;

namespace {

// Every write-error box starts with this text, followed by a blank line and the reason.
constexpr const char* kWriteError = "Error when writing data on Kestrix file";

// Builds an accepted dialog answer that names a single file.
platform::FileDialogResult Picked(const fs::path& file) {
  platform::FileDialogResult r;
  r.Accepted = true;
  r.Files = {file.string()};
  return r;
}

// The fields a record takes from its result entry, checked against the entry itself.
void ExpectRecordOf(const TData& d, const TResultEntry& e) {
  // The channel number picks the electrodes: A and B are electrodes 0 and 1, and M and N are
  // electrodes 2 + c and 3 + c.
  const int c = e.Channel;
  const TStartRecord& s = e.Start;
  EXPECT_EQ(d.m_channel, c);
  EXPECT_EQ(d.m_vp, static_cast<double>(e.Vp));
  EXPECT_EQ(d.m_in, static_cast<double>(e.In));
  EXPECT_EQ(d.m_rho, static_cast<double>(e.Rho));
  EXPECT_EQ(d.m_ps, static_cast<double>(e.Sp));
  EXPECT_EQ(d.m_mpp, static_cast<double>(e.M));
  EXPECT_EQ(d.m_et_mpp, static_cast<double>(e.Q));
  EXPECT_EQ(d.m_date_time, e.Date);
  // The times are stored as ten times the entry's values, and so are MDelay and each window time
  // below.
  EXPECT_EQ(d.m_time, e.Timing.Time * 10);
  EXPECT_EQ(d.m_mdly, e.Timing.MDelay * 10);
  for (int i = 0; i < IpWindowCount; ++i) {
    EXPECT_EQ(d.m_tm[i], e.Timing.Tm[i] * 10);
    EXPECT_EQ(d.m_mppx[i], static_cast<double>(e.Mi[i]));
  }
  EXPECT_EQ(d.getNodeA().x, s.Electrode[0].X);
  EXPECT_EQ(d.getNodeB().x, s.Electrode[1].X);
  EXPECT_EQ(d.getNodeM().x, s.Electrode[2 + c].X);
  EXPECT_EQ(d.getNodeN().x, s.Electrode[3 + c].X);
  EXPECT_EQ(d.getNodeN().y, s.Electrode[3 + c].Y);
  EXPECT_EQ(d.m_nb_cren, e.Stack);
  // 45 degrees and 30.1234 minutes give about 45.502057 decimal degrees.
  EXPECT_NEAR(d.m_latitude, 45.0 + 30.1234 / 60.0, 1e-5);
  EXPECT_EQ(d.m_rs_check, 0.0);  // the generator's contact resistances are 0
  // Battery, temperature and the further measure count are constants that every record is expected
  // to carry.
  EXPECT_FLOAT_EQ(d.m_rx_bat, 12.5f);
  EXPECT_EQ(d.m_rx_temperature, 25.0f);
  EXPECT_EQ(d.m_more_measure, 3);
  // The path indexes point into m_tab_path, which holds the Iab file name first and the Vmn file
  // name second.
  EXPECT_EQ(d.m_index_path_iab, 0);
  EXPECT_EQ(d.m_index_path_vmn, 1);
  EXPECT_EQ(d.m_iab_serial, 1234);
  EXPECT_EQ(d.m_iab_file_number, 56);
  EXPECT_EQ(d.m_vmn_serial, 77);
  EXPECT_EQ(d.m_vmn_file_number, 8);
  // Electrodes 10 m apart on a line: Ca 0, Cb 10, M and N further on.
  EXPECT_NE(d.m_coef_k, 0.0);
  // The stored K must equal the one computed from the record's own nodes.
  EXPECT_EQ(d.m_coef_k, d.computeCoefK());
}

// Separate temporary folders hold application data, settings and output files, and the shell stub
// reports success for every request.
struct KestrixWindowTest : ::testing::Test {
  TempDir appData;
  TempDir settings;
  TempDir files;
  ScopedScriptedDialogs dialogs;
  recgen::RecordParams params;
  std::unique_ptr<TMainFrm> form;

  void SetUp() override {
    // APPDATA is set before the window is built so that everything the window keeps goes into the
    // temporary folder.
    setenv("APPDATA", appData.path().c_str(), 1);
    platform::SetSettingsFolder(settings.path());
    platform::SetShellForTesting([](const platform::ShellRequest&) { return true; });
    form = std::make_unique<TMainFrm>();

    // A pair of four channels, one start, every channel computed as showing it would.
    params.startFrames = {12000};
    recgen::FillRecordData(params, *form->Records);
    form->StartList->addItem("Start 1");
    form->StartList->setCurrentIndex(0);
    for (int c = 1; c <= 4; ++c) form->ChannelList->addItem(QString("Channel %1").arg(c));
    form->ChannelList->setCurrentIndex(0);
    // One set of sample buffers is reused: each channel is filled and then computed over its whole
    // start, from frame 0 to the start's frame count, and the result is stored in form->Results.
    const auto buffers = std::make_unique<TSampleBuffers>();
    for (int32_t c = 0; c < 4; ++c) {
      FillSamples(*form->Records, c, 0, {}, *buffers);
      TComputeRequest request;
      request.Channel = c;
      request.Start = 0;
      request.Last = form->Records->VmnStarts.StartFrameCount[0];
      ASSERT_TRUE(ComputeStartChannel(*form->Records, form->Results, {}, request, *buffers).Computed);
    }
    // The data paths lie under files/line1, so the working directory after an add is that folder.
    form->IabFileName = "I-1234@56.iab";
    form->VmnFileName = "V-77@8.vmn";
    form->IabFilePath = (files / "line1" / "I-1234@56.iab").string();
    form->VmnFilePath = (files / "line1" / "V-77@8.vmn").string();
  }
  void TearDown() override {
    form.reset();
    platform::SetShellForTesting({});
  }
  // Dereferences without a check, so it may only be called for a start and channel that were
  // computed in SetUp.
  const TResultEntry& EntryOf(int32_t channel) const {
    return *FindResultEntry(*form->Records, form->Results, 0, channel);
  }
};

}  // namespace

// Four actions ask four times, and each one takes the same file.
TEST_F(KestrixWindowTest, AddingTheShownChannelAndAllChannelsTwiceKeepsEveryRecordInOrder) {
  const fs::path file = files / "survey.binx";
  for (int i = 0; i < 4; ++i) dialogs->fileAnswers.push_back(Picked(file));

  // Adding one channel while channel 2 is on view writes record 2; adding all channels then writes
  // 0 to 3 and leaves channel 3 on view.
  form->ChannelList->setCurrentIndex(2);
  form->AddToBinExecute(nullptr);
  // The two fields are set to Aqua so the test can see that adding all channels turns them back to
  // Lime.
  form->InTxt->SetFontColor(FieldColor::Aqua);
  form->TimeTxt->SetFontColor(FieldColor::Aqua);
  form->AddAllToBinExecute(nullptr);
  EXPECT_EQ(form->ChannelList->currentIndex(), 3);
  EXPECT_EQ(form->InTxt->FontColor(), FieldColor::Lime);
  EXPECT_EQ(form->TimeTxt->FontColor(), FieldColor::Lime);
  form->AddToBinExecute(nullptr);  // the channel on view is now the last one
  form->AddAllToBinExecute(nullptr);

  EXPECT_TRUE(dialogs->Texts().empty());
  EXPECT_EQ(form->KestrixFileName, file.string());
  EXPECT_EQ(form->WorkingDirectory, (files / "line1").string());

  TMerovan set;
  set.read(file.string(), nullptr);
  // Records appear in the order they were added: 2, then 0 to 3, then 3, then 0 to 3.
  const int expected[] = {2, 0, 1, 2, 3, 3, 0, 1, 2, 3};
  ASSERT_EQ(set.countMeasures(true), std::size(expected));
  for (unsigned i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    ExpectRecordOf(set.getMeasure(i), EntryOf(expected[i]));
  }
  EXPECT_EQ(set.getMeasure(0).m_date_time, recgen::StartTimeOf(params, 0));
  EXPECT_EQ(set.m_tab_path, (std::vector<std::string>{"I-1234@56.iab", "V-77@8.vmn"}));
  EXPECT_EQ(set.getDataDirectory(), (files / "line1").string());
  // A file from a second folder moves the working directory up to the folder that line1 and line2
  // share.
  form->UpdateWorkingDirectory((files / "line2" / "a.iab").string());
  EXPECT_EQ(form->WorkingDirectory, files.path().string());

  // Both actions ask with the same dialog: two file types; once a file was chosen, in its folder.
  ASSERT_EQ(dialogs->fileRequests.size(), 4u);
  const platform::FileDialogRequest& first = dialogs->fileRequests[0];
  ASSERT_EQ(first.Filters.size(), 2u);
  EXPECT_EQ(first.Filters[0].Description, "Kestrix file (*.binx)");
  EXPECT_EQ(first.Filters[0].Patterns, "*.binx");
  EXPECT_EQ(first.Filters[1].Description, "Old Kestrix file (*.bin + *.binx)");
  EXPECT_EQ(first.Filters[1].Patterns, "*.bin");
  EXPECT_EQ(first.DefaultExt, "binx");
  EXPECT_FALSE(first.FileMustExist);
  // The third request starts in the folder of the file chosen before it, not in the data folder.
  EXPECT_EQ(dialogs->fileRequests[2].InitialDir, files.path().string());
}

// Choosing a .bin file writes both the .binx file beside it and the old .bin format, each with all
// four channels.
TEST_F(KestrixWindowTest, AnOldFileGetsEveryChannelInBothFormats) {
  dialogs->fileAnswers.push_back(Picked(files / "old.bin"));
  form->AddAllToBinExecute(nullptr);
  TMerovan binx;
  binx.read((files / "old.binx").string(), nullptr);
  EXPECT_EQ(binx.countMeasures(true), 4u);
  TMerovanKestrixII bin;
  bin.read((files / "old.bin").string(), nullptr);
  ASSERT_EQ(bin.countMeasures(true), 4u);
  for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(bin.getMeasure(i).m_channel, static_cast<int32_t>(i));
  EXPECT_TRUE(dialogs->Texts().empty());
}

TEST_F(KestrixWindowTest, NothingIsWrittenWithoutAResultAFileOrAKestrixName) {
  float rho = -1;
  // No entry for that start or channel: no dialog either.
  for (const auto& [start, channel] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, 4}, std::pair{0, -1}})
    EXPECT_EQ(form->AddToKestrixBinFile("", start, channel, &rho, "a", "b"), 0);
  EXPECT_TRUE(dialogs->fileRequests.empty());

  // The dialog cancelled.
  EXPECT_EQ(form->AddToKestrixBinFile("", 0, 0, &rho, "a", "b"), 0);
  form->AddToBinExecute(nullptr);
  form->AddAllToBinExecute(nullptr);
  EXPECT_EQ(dialogs->fileRequests.size(), 3u);
  // No entry reached storage, so rho keeps its starting value.
  EXPECT_EQ(rho, -1.0f);

  // "Add all channels" to a file that is neither kind, and with no channel on view.
  dialogs->fileAnswers.push_back(Picked(files / "x.txt"));
  form->AddAllToBinExecute(nullptr);
  EXPECT_EQ(form->ChannelList->currentIndex(), 0);
  form->ChannelList->setCurrentIndex(-1);
  // With no channel on view, "Add all channels" does not open a dialog, so the count stays at
  // four.
  form->AddAllToBinExecute(nullptr);
  EXPECT_EQ(dialogs->fileRequests.size(), 4u);

  EXPECT_TRUE(dialogs->Texts().empty());
  EXPECT_TRUE(fs::is_empty(files.path()));
}

// An entry with zero Sp, Vp and In adds no record, yet its Rho is still written through the
// pointer and the file is still created, empty of measures.
TEST_F(KestrixWindowTest, ReturnsTheOverloadAndStoresRhoAlsoWhenNothingIsAdded) {
  const fs::path file = files / "r.binx";
  TResultEntry& zero = form->Results.Entries[static_cast<size_t>(form->Results.Find(0, 1))];
  zero.Sp = zero.Vp = zero.In = 0;
  zero.Rho = 12.5f;
  float rho = 0;
  EXPECT_EQ(form->AddToKestrixBinFile(file.string(), 0, 1, &rho, "a", "b"), 0);
  EXPECT_EQ(rho, 12.5f);
  TMerovan set;
  set.read(file.string(), nullptr);
  EXPECT_EQ(set.countMeasures(true), 0u);

  // With input range 0, Sp 20 and Vp 4980 give a return value of 1; the same values with input
  // range 1 give 0.
  TResultEntry& high = form->Results.Entries[static_cast<size_t>(form->Results.Find(0, 2))];
  high.Start.InputRange = 0;
  high.Sp = 20;
  high.Vp = 4980;
  // A null rho pointer is accepted.
  EXPECT_EQ(form->AddToKestrixBinFile(file.string(), 0, 2, nullptr, "a", "b"), 1);
  high.Start.InputRange = 1;
  EXPECT_EQ(form->AddToKestrixBinFile(file.string(), 0, 2, nullptr, "a", "b"), 0);
}

TEST_F(KestrixWindowTest, FilesThatCannotBeReadOrWrittenAreReportedWithTheReasonAndLeftAsTheyWere) {
  // Each error box: the system's text, then the reason.
  auto reasonsShown = [&] {
    std::vector<std::string> reasons;
    for (const std::string& text : dialogs->Texts()) {
      EXPECT_EQ(text.rfind(std::string(kWriteError) + "\n\n", 0), 0u) << text;
      reasons.push_back(text.substr(std::min(text.size(), std::string(kWriteError).size() + 2)));
    }
    dialogs->shown.clear();
    return reasons;
  };
  const fs::path file = files / "cut.binx";
  dialogs->fileAnswers.push_back(Picked(file));
  form->AddToBinExecute(nullptr);
  // Cutting 10 bytes off the end makes the file unreadable; its bytes are kept so the test can
  // check that later failures leave it unchanged.
  fs::resize_file(file, fs::file_size(file) - 10);
  const std::vector<uint8_t> before = FileBytes(file);

  dialogs->fileAnswers.push_back(Picked(file));
  form->AddToBinExecute(nullptr);
  std::vector<std::string> reasons = reasonsShown();
  ASSERT_EQ(reasons.size(), 1u);
  EXPECT_NE(reasons[0].find("the file was left unchanged: " + file.string()), std::string::npos) << reasons[0];

  // One message for the whole run, every channel tried.
  dialogs->fileAnswers.push_back(Picked(file));
  form->AddAllToBinExecute(nullptr);
  EXPECT_EQ(reasonsShown(), reasons);
  EXPECT_EQ(form->ChannelList->currentIndex(), 3);
  EXPECT_EQ(FileBytes(file), before);

  // The disk fills up while the file is written.
  const fs::path full = files / "full.binx";
  // Written directly, without a dialog, to make a valid file whose bytes are then kept.
  form->AddToKestrixBinFile(full.string(), 0, 0, nullptr, "a", "b");
  const std::vector<uint8_t> written = FileBytes(full);
  dialogs->fileAnswers.push_back(Picked(full));
  // A 100-byte write limit makes the write fail as if the disk were full; the old limit is
  // restored at once so later writes are unaffected.
  const int64_t previous = SaveFile::setWriteLimitForTesting(100);
  form->AddToBinExecute(nullptr);
  SaveFile::setWriteLimitForTesting(previous);
  EXPECT_EQ(reasonsShown(), std::vector<std::string>{"cannot write " + full.string() +
                                                     ": No space left on device (the file was left unchanged)"});
  EXPECT_EQ(FileBytes(full), written);

  // A write-protected file, by both actions.
  fs::permissions(full, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  dialogs->fileAnswers.push_back(Picked(full));
  form->AddToBinExecute(nullptr);
  dialogs->fileAnswers.push_back(Picked(full));
  form->AddAllToBinExecute(nullptr);
  const std::string readOnly = "cannot write " + full.string() + ": the file is read-only";
  EXPECT_EQ(reasonsShown(), (std::vector<std::string>{readOnly, readOnly}));
  EXPECT_EQ(FileBytes(full), written);
}

TEST_F(KestrixWindowTest, AFileInUseByAnotherProgramIsToldAtOnceAndTheUserWaitsOrGivesUp) {
  auto boxes = std::make_shared<ScriptedDialogs>();
  // The dialogs are replaced by `boxes` for this test and restored at its end, so message boxes
  // and file answers both come from `boxes`.
  const auto previous = platform::SetDialogs(boxes);
  const fs::path file = files / "busy.binx";
  form->AddToKestrixBinFile(file.string(), 0, 0, nullptr, "a", "b");
  const std::vector<uint8_t> before = FileBytes(file);
  // The lock stands for another program holding the file open.
  auto other = std::make_unique<FileLock>(file);

  // Cancel: nothing is added, and no error box follows.
  boxes->boxAnswers = {platform::IDCANCEL};
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(form->AddToKestrixBinFile(file.string(), 0, 1, nullptr, "a", "b"), 0);
  // Cancel gives up at once; the check that it took under a second shows that no wait happens
  // before the box.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  ASSERT_EQ(boxes->shown.size(), 1u);
  EXPECT_EQ(boxes->shown[0].text.rfind(file.string() + " is in use by another program", 0), 0u) << boxes->shown[0].text;
  EXPECT_EQ(boxes->shown[0].flags, unsigned{platform::MB_OKCANCEL} | platform::MB_ICONWARNING);
  EXPECT_EQ(FileBytes(file), before);

  // OK once the other program is done: the channels go in.
  boxes->shown.clear();
  boxes->boxAnswers = {platform::IDOK};
  // The lock is released while the box is up, so the write that follows OK succeeds.
  boxes->onBox = [&] { other.reset(); };
  dialogs->fileAnswers.clear();
  boxes->fileAnswers.push_back(Picked(file));
  form->AddAllToBinExecute(nullptr);
  EXPECT_EQ(boxes->Texts().size(), 1u) << ::testing::PrintToString(boxes->Texts());
  TMerovan set;
  set.read(file.string(), nullptr);
  // One record from before plus the four channels.
  EXPECT_EQ(set.countMeasures(true), 5u);
  platform::SetDialogs(previous);
}

TEST_F(KestrixWindowTest, WhereTheFileSystemKeepsNoLocksTheStatusLineSaysSoOnce) {
  filefaults::ScopedFileFaults faults;
  // Every lock attempt fails with ENOLCK, as on a file system that keeps no locks; the writes
  // still go ahead.
  filefaults::FailLocks(ENOLCK);
  const fs::path file = files / "share.binx";
  form->AddToKestrixBinFile(file.string(), 0, 0, nullptr, "a", "b");
  const QString said = form->statusBar()->currentMessage();
  EXPECT_TRUE(said.contains("keeps no locks")) << said.toStdString();
  form->statusBar()->clearMessage();
  form->AddToKestrixBinFile(file.string(), 0, 1, nullptr, "a", "b");
  // The note about locks appears only once; the second write leaves the status line empty.
  EXPECT_TRUE(form->statusBar()->currentMessage().isEmpty());
  EXPECT_TRUE(dialogs->Texts().empty());
  TMerovan set;
  set.read(file.string(), nullptr);
  EXPECT_EQ(set.countMeasures(true), 2u);
}
