// The update check of the main window: "?" > "Check update" and the check started by the
// constructor, against an https server of the test's own.

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <fstream>
#include <gtest/gtest.h>

#include "Main.h"
#include "Paths.h"
#include "QtTestApplication.h"
#include "Registry.h"
#include "ScriptedDialogs.h"
#include "Shell.h"
#include "SysInfo.h"
#include "TempDir.h"
#include "TlsTestServer.h"
#include "UpdateCheckCore.h"
#include "UrlDownload.h"
#include "VelmoraLogger.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own settings and application-data folders, scripted dialogs, a record of
// shell requests and its own TLS server, while the certificate and key pair are shared by the
// whole suite.
struct MainUpdateTest : ::testing::Test {
  // Runs before any test object is built, so `certificate` is set by the time the `server` member
  // initialiser dereferences it.
  static void SetUpTestSuite() {
    certificate = new TestCertificate(MakeTestCertificate());
    key = new TestKeyPair(MakeTestKeyPair(false));
  }
  // Runs once after the suite's last test, when no server built on the certificate remains.
  static void TearDownTestSuite() {
    delete certificate;
    delete key;
  }
  static TestCertificate* certificate;
  static TestKeyPair* key;

  // appData becomes APPDATA, so downloaded setups land under it (see Updates()); settingsDir holds
  // the settings store; dir holds ca.pem and key.pem.
  TempDir appData, settingsDir, dir;
  ScopedScriptedDialogs dialogs;
  // Each open or start the window asks of the shell, in order, so a test can check what would have
  // been launched without launching anything.
  std::vector<platform::ShellRequest> shell;
  // Declared after the static pointers are set up and built from the shared certificate; its URL
  // is what StoreSettings and Publish point the window at.
  TlsTestServer server{*certificate};
  // The setup program's content; a test checks a completed download by comparing the size of the
  // saved file against these 5000 bytes.
  QByteArray setup = QByteArray(5000, 'p');

  void SetUp() override {
    setenv("APPDATA", appData.path().c_str(), 1);
    platform::SetSettingsFolder(settingsDir.path());
    // Returning true tells the window each request succeeded.
    platform::SetShellForTesting([this](const platform::ShellRequest& r) {
      shell.push_back(r);
      return true;
    });
    // The certificate goes into the CA list for downloads, so the test server's TLS is accepted;
    // key.pem holds the public key that signatures are checked against once UpdateKeyFile names
    // it.
    std::ofstream(dir / "ca.pem") << certificate->CertificatePem;
    std::ofstream(dir / "key.pem") << key->PublicPem;
    platform::SetDownloadCaFilesForTesting({(dir / "ca.pem").string()});
  }
  // The shell and CA hooks are cleared so the next test or suite starts from the real ones.
  void TearDown() override {
    platform::SetShellForTesting({});
    platform::SetDownloadCaFilesForTesting({});
    while (VelmoraLogger::hasMessages()) VelmoraLogger::getInstance().popMessage();
  }
  // Writes the two update settings the window reads in its constructor; an empty keyFile is stored
  // as is. ASSERT stops the test if the key cannot be opened.
  void StoreSettings(const std::string& server, const std::string& keyFile) {
    platform::TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(SettingsKey, true));
    registry.WriteString("UpdateServer", server);
    registry.WriteString("UpdateKeyFile", keyFile);
    registry.CloseKey();
  }
  // Publishes the version `delta` releases after the running one, with a signature by `signer`
  // over `signedContent`.
  void Publish(int delta, const QByteArray& signedContent) {
    // The document keeps the running major and minor and moves only the release by delta: with a
    // running 3.2.7, delta 0 gives 3.2.7 (up to date) and delta 1 gives 3.2.8 (newer).
    const platform::TProgramVersion v = platform::ProgramVersion();
    // The document's download address is the server's own setup path, so the download also goes to
    // the test server.
    const std::string url = server.Url() + "/Setup-new.exe";
    server.Serve("/Download/versions.txt",
                 QByteArray::fromStdString(R"({"ravelin": {"url": ")" + url + R"(", "version": {"maj": )" +
                                           std::to_string(v.Major) + R"(, "min": )" + std::to_string(v.Minor) +
                                           R"(, "release": )" + std::to_string(v.Release + delta) + "}}}"));
    // The served setup is always the `setup` bytes; only the signed content changes, so Publish(1,
    // "something else") yields a signature that does not match what is downloaded.
    server.Serve("/Setup-new.exe", setup);
    // The signature is made with the private key, whose public half is in key.pem.
    const auto s = SignSha256(key->PrivatePem, signedContent);
    // The signature's raw bytes are served as the .sig file next to the setup.
    server.Serve("/Setup-new.exe.sig",
                 QByteArray(reinterpret_cast<const char*>(s.data()), static_cast<qsizetype>(s.size())));
  }
  // The folder where a downloaded setup is kept, under the APPDATA set in SetUp.
  fs::path Updates() const { return appData.path() / "Ravelin" / "Updates"; }
  // The exact text shown when the downloaded setup does not match its signature.
  std::string SignatureFailure() const {
    return "The setup program " + server.Url() + "/Setup-new.exe did not pass the signature check and was not started.";
  }
};
// Null until SetUpTestSuite runs.
TestCertificate* MainUpdateTest::certificate = nullptr;
TestKeyPair* MainUpdateTest::key = nullptr;

// Runs the events (the test server's among them) until the check the constructor started has
// ended; false when it did not within 20 s.
bool WaitForStartupCheck(TMainFrm& form) {
  // The start-up check lives as a child object named StartupUpdateCheck; its disappearance marks
  // the end of the check.
  QElapsedTimer timer;
  timer.start();
  // Each pass handles events for up to 20 ms. Deferred deletes are sent explicitly because
  // processEvents outside a running event loop does not carry out deleteLater, and the check
  // object would otherwise stay findable.
  while (form.findChild<QObject*>("StartupUpdateCheck") && timer.elapsed() < 20000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Checked again, so a timeout with the check still present returns false.
  return !form.findChild<QObject*>("StartupUpdateCheck");
}

}  // namespace

// Without an UpdateServer setting the menu item stays enabled, yet neither the constructor nor the
// menu makes a request; only the menu says why.
TEST_F(MainUpdateTest, NoServerMakesNoRequestAndSaysSoFromTheMenuOnly) {
  TMainFrm form;
  EXPECT_TRUE(form.Checkupdate1->isEnabled());
  EXPECT_TRUE(dialogs->shown.empty());
  form.Checkupdate1->trigger();
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"No update server is set (setting UpdateServer)."});
  EXPECT_TRUE(server.Requests().empty());
}

// For each document, the start-up check makes exactly one request and shows nothing, and the
// menu's check then shows the case's single text. In the second case the major version is a
// string, which makes the document invalid.
TEST_F(MainUpdateTest, MenuTextsOfTheDocument) {
  StoreSettings(server.Url(), (dir / "key.pem").string());
  struct Case {
    const char* name;
    QByteArray document;
    std::string text;
  } cases[] = {
      {"same version", {}, "This version is up to date."},
      {"not valid", R"({"ravelin": {"url": "https://h/x", "version": {"maj": "9", "min": 0, "release": 0}}})",
       "Could not check for updates: the version document is not valid."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty document picks Publish(0, setup), the running version itself.
    if (c.document.isEmpty())
      Publish(0, setup);
    else
      server.Serve("/Download/versions.txt", c.document);
    dialogs->shown.clear();
    // The server lives for the whole test, so requests are counted from what earlier cases left.
    const size_t before = server.Requests().size();
    TMainFrm form;
    ASSERT_TRUE(WaitForStartupCheck(form));
    EXPECT_TRUE(dialogs->shown.empty());  // the start-up check says nothing
    EXPECT_EQ(server.Requests().size(), before + 1);
    // The menu's check has finished when trigger returns, since its text is checked right after.
    form.Checkupdate1->trigger();
    EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{c.text});
    // Nothing newer, so nothing is opened.
    EXPECT_TRUE(shell.empty());
  }
}

// One Yes is scripted for the question the start-up check asks; the check then downloads, verifies
// and hands the file to the shell.
TEST_F(MainUpdateTest, OnlyAVerifiedSetupProgramIsOpened) {
  StoreSettings(server.Url(), (dir / "key.pem").string());
  Publish(1, setup);
  dialogs->boxAnswers = {platform::IDYES};
  TMainFrm form;  // the start-up check asks, downloads, verifies and opens
  ASSERT_TRUE(WaitForStartupCheck(form));
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_EQ(dialogs->shown[0].text, "New version is available.\nWould you download it ?");
  // rfind(prefix, 0) == 0 tests that the caption starts with the prefix, whatever version follows.
  EXPECT_EQ(dialogs->shown[0].caption.rfind("Version available : ", 0), 0u);
  const fs::path file = Updates() / "Setup-new.exe";
  ASSERT_EQ(shell.size(), 1u);
  EXPECT_EQ(shell[0].kind, "open");
  EXPECT_EQ(shell[0].target, file.string());
  EXPECT_EQ(FileBytes(file).size(), static_cast<size_t>(setup.size()));

  // A setup program that does not match its signature: the failure is shown at start-up, since
  // the user asked for the download, and again from the menu; nothing is opened.
  shell.clear();
  // The shown boxes, the recorded shell requests and the first download are cleared so the refused
  // run is judged alone.
  dialogs->shown.clear();
  fs::remove(file);
  Publish(1, "something else");
  // The answer is scripted again before each check that asks.
  dialogs->boxAnswers = {platform::IDYES};
  TMainFrm refused;
  ASSERT_TRUE(WaitForStartupCheck(refused));
  EXPECT_EQ(dialogs->Texts(), (std::vector<std::string>{"New version is available.\nWould you download it ?",
                                                         SignatureFailure()}));
  dialogs->shown.clear();
  dialogs->boxAnswers = {platform::IDYES};
  // The menu's check asks the same question and fails the same way.
  refused.Checkupdate1->trigger();
  EXPECT_EQ(dialogs->Texts(), (std::vector<std::string>{"New version is available.\nWould you download it ?",
                                                         SignatureFailure()}));
  EXPECT_TRUE(shell.empty());
  // A setup that fails its check is not kept in the Updates folder.
  EXPECT_FALSE(fs::exists(file));

  // Answering No: nothing more is shown.
  dialogs->shown.clear();
  // With No the check stops after its question: no download and no further box.
  dialogs->boxAnswers = {platform::IDNO};
  refused.Checkupdate1->trigger();
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"New version is available.\nWould you download it ?"});
}

TEST_F(MainUpdateTest, NetworkFailureIsSilentAtStartUpAndShownFromTheMenu) {
  // An empty key file, as the check fails before any signature would matter.
  StoreSettings("https://127.0.0.1:1", "");  // nothing listens on port 1
  TMainFrm form;
  ASSERT_TRUE(WaitForStartupCheck(form));
  EXPECT_TRUE(dialogs->shown.empty());
  form.Checkupdate1->trigger();
  ASSERT_EQ(dialogs->shown.size(), 1u);
  // The text starts with the failure kind and ends with the question about the connection; the
  // middle is whatever the network layer reports.
  EXPECT_EQ(dialogs->shown[0].text.rfind("Other error: ", 0), 0u) << dialogs->shown[0].text;
  EXPECT_TRUE(dialogs->shown[0].text.ends_with("\nAre you connected to internet?"));
}

TEST_F(MainUpdateTest, TheStartUpCheckDoesNotHoldTheWindowUp) {
  // A server that takes the request and never answers: the constructor does not wait for it.
  server.SetSilent(true);
  StoreSettings(server.Url(), (dir / "key.pem").string());
  {
    TMainFrm form;
    // The check object exists right after construction, so the constructor returned while the
    // check was still running.
    EXPECT_NE(form.findChild<QObject*>("StartupUpdateCheck"), nullptr);
    QElapsedTimer timer;
    timer.start();
    while (server.Requests().empty() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_TRUE(dialogs->shown.empty());
  }  // the window goes while the request waits: the fetch is cancelled
  EXPECT_TRUE(shell.empty());
}

// Covers the menu's check with a slow download: progress must show, and Cancel must end the check
// at once with nothing left on disk.
TEST_F(MainUpdateTest, TheSetupDownloadShowsProgressAndCancelLeavesNothing) {
  StoreSettings(server.Url(), (dir / "key.pem").string());
  Publish(1, setup);
  // 2 KB every 2 s of an announced 60 KB.
  server.Serve("/Setup-new.exe", TlsTestServer::Trickle(200, 2048, 2000, 30, 30 * 2048));
  TMainFrm form;
  // The start-up check ends first, so everything below belongs to the menu's check.
  ASSERT_TRUE(WaitForStartupCheck(form));
  dialogs->shown.clear();
  dialogs->boxAnswers = {platform::IDYES};

  // While the menu's check runs: wait for the progress to move, then press Cancel.
  QString shownProgress;
  // Stays invalid until Cancel is pressed, which keeps the timer from pressing it twice.
  QElapsedTimer sinceCancel;
  // The timer fires inside the event loop that the menu's check runs, since trigger only returns
  // once the check has ended.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* progress = form.findChild<QProgressDialog*>("UpdateProgress");
    // Waits until the progress dialog is visible and its value has moved above 0.
    if (sinceCancel.isValid() || !progress || !progress->isVisible() || progress->value() <= 0) return;
    shownProgress = progress->labelText();
    sinceCancel.start();
    // Cancel is found among the dialog's push buttons by its text.
    for (QPushButton* button : progress->findChildren<QPushButton*>())
      if (button->text() == "Cancel") button->click();
  });
  watch.start(50);
  form.Checkupdate1->trigger();
  watch.stop();

  ASSERT_TRUE(sinceCancel.isValid()) << "no progress was shown";
  // The check ended within 1 s of Cancel, long before the 60 s the server would take.
  EXPECT_LT(sinceCancel.elapsed(), 1000);
  EXPECT_TRUE(shownProgress.endsWith(" of 60 KB")) << shownProgress.toStdString();
  // A cancelled download adds no box of its own after the question.
  EXPECT_EQ(dialogs->Texts(), std::vector<std::string>{"New version is available.\nWould you download it ?"});
  EXPECT_TRUE(shell.empty());
  // fs::is_empty requires the folder to exist, so the partial file was removed and the folder
  // kept.
  EXPECT_TRUE(fs::is_empty(Updates()));
}
