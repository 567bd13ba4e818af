// The update check without windows: the version document, the comparison of versions, the
// setup program's name, and the whole check against https servers of the test's own.

#include "UpdateCheckCore.h"

#include <QCoreApplication>
#include <fstream>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "Dialogs.h"
#include "QtTestApplication.h"
#include "SaveFile.h"
#include "TempDir.h"
#include "TlsTestServer.h"

namespace fs = std::filesystem;

namespace {

std::string Document(const std::string& major, const std::string& url = "https://h/SetupRavelin.exe",
                     const std::string& release = "2") {
  return R"({"other": 1, "ravelin": {"url": ")" + url + R"(", "version": {"maj": )" + major +
         R"(, "min": 2, "release": )" + release + "}}}";
}

TEST(VersionDocument, ParsesOnlyWellFormedDocuments) {
  // A valid document followed by VersionDocumentMaxBytes spaces, so its only fault is a length
  // past the limit.
  const std::string padded = Document("3") + std::string(VersionDocumentMaxBytes, ' ');
  // Each case holds the text, whether it must parse, and the major expected when it does. The url,
  // minor and release are fixed by Document. The cases show that maj must be a whole, non-negative
  // number that fits int32_t: 3.0 and 2147483647 pass, while 3.5, -1 and 2147483648 are refused.
  struct Case {
    const char* name;
    std::string text;
    bool valid;
    int32_t major;
  } cases[] = {
      {"plain", Document("3"), true, 3},
      {"whole value written with a point", Document("3.0"), true, 3},
      {"largest", Document("2147483647"), true, 2147483647},
      {"maj quoted", Document("\"3\""), false, 0},
      {"fraction", Document("3.5"), false, 0},
      {"negative", Document("-1"), false, 0},
      {"past 2^31-1", Document("2147483648"), false, 0},
      {"null", Document("null"), false, 0},
      {"over 64 KiB", padded, false, 0},
      {"not JSON", "ravelin 3.2.2", false, 0},
      {"empty", "", false, 0},
      {"array", "[" + Document("3") + "]", false, 0},
      {"url missing", R"({"ravelin": {"version": {"maj": 3, "min": 2, "release": 2}}})", false, 0},
      {"url a number", R"({"ravelin": {"url": 5, "version": {"maj": 3, "min": 2, "release": 2}}})", false, 0},
      {"release missing", R"({"ravelin": {"url": "u", "version": {"maj": 3, "min": 2}}})", false, 0},
      {"version a string", R"({"ravelin": {"url": "u", "version": "3.2.2"}})", false, 0},
      {"ravelin missing", R"({"ravelim": {"url": "u", "version": {"maj": 3, "min": 2, "release": 2}}})", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = ParseVersionDocument(c.text);
    // ASSERT ends the test on a wrong verdict, so the dereferences below never run on an empty
    // optional.
    ASSERT_EQ(document.has_value(), c.valid);
    if (!document) continue;
    // Every valid case shares Document's default url and its minor and release of 2, so only Major
    // differs between them.
    EXPECT_EQ(document->Url, "https://h/SetupRavelin.exe");
    EXPECT_EQ(document->Version.Major, c.major);
    EXPECT_EQ(document->Version.Minor, 2);
    EXPECT_EQ(document->Version.Release, 2);
  }
  // Just under the limit is still read.
  EXPECT_TRUE(ParseVersionDocument(Document("3") + std::string(VersionDocumentMaxBytes - Document("3").size(), ' ')));
}

TEST(VersionDocument, IsNewerComparesMajorMinorRelease) {
  // The own version 3.2.1 is compared field by field, major first. A case such as 3.1.9 is not
  // newer even though 9 > 1, because the lower minor decides before release is looked at.
  const TProgramVersionNumbers own{3, 2, 1};
  struct Case {
    TProgramVersionNumbers document;
    bool newer;
  } cases[] = {{{3, 2, 2}, true},  {{3, 3, 0}, true},  {{4, 0, 0}, true},
               {{3, 2, 1}, false}, {{3, 1, 9}, false}, {{2, 9, 9}, false}};
  for (const Case& c : cases) {
    // Labels a failing case with its dotted version, such as "3.1.9".
    SCOPED_TRACE(std::to_string(c.document.Major) + "." + std::to_string(c.document.Minor) + "." +
                 std::to_string(c.document.Release));
    EXPECT_EQ(IsNewer(c.document, own), c.newer);
  }
}

TEST(VersionDocument, SetupFileNameKeepsOnlyPlainNames) {
  // The expected names show the last path segment kept with any query dropped. The fallback
  // "SetupRavelin" is used for an empty segment, "." or "..", a percent escape, or a space.
  const std::pair<const char*, const char*> cases[] = {
      {"https://h/Download/SetupRavelin-3.2.2_x64.exe", "SetupRavelin-3.2.2_x64.exe"},
      {"https://h/Download/SetupRavelin.exe?x=1", "SetupRavelin.exe"},
      {"https://h/Download/", "SetupRavelin"},
      {"https://h", "SetupRavelin"},
      {"https://h/a/..", "SetupRavelin"},
      {"https://h/a/.", "SetupRavelin"},
      {"https://h/a%2F..%2Fb", "SetupRavelin"},
      {"https://h/setup%20me.exe", "SetupRavelin"},
      {"https://h/se tup.exe", "SetupRavelin"},
  };
  // The url is streamed into the failure message to name the case, since this loop has no
  // SCOPED_TRACE.
  for (const auto& [url, name] : cases) EXPECT_EQ(SetupFileName(url), name) << url;
}

// The whole check against a served document, signature and setup program.
struct UpdateCheckTest : ::testing::Test {
  // One certificate and two key pairs serve every test of the suite. key signs the signatures that
  // must be accepted, and other signs ones that must be refused. TearDownTestSuite frees all
  // three.
  static void SetUpTestSuite() {
    certificate = new TestCertificate(MakeTestCertificate());
    key = new TestKeyPair(MakeTestKeyPair(false));
    other = new TestKeyPair(MakeTestKeyPair(false));
  }
  static void TearDownTestSuite() {
    delete certificate;
    delete key;
    delete other;
  }
  static TestCertificate* certificate;
  static TestKeyPair *key, *other;

  TempDir dir;
  // Built per test from the suite's certificate, which SetUpTestSuite has already made before any
  // fixture is constructed.
  TlsTestServer server{*certificate};
  TUpdateSettings settings;
  // The setup program the server hands out: 300000 bytes of 's', with byte 12345 set to 'x' in
  // SetUp.
  QByteArray setup = QByteArray(300000, 's');
  struct Box {
    std::string text, caption;
    unsigned flags;
  };
  // boxes records every message box the check shows, started records every file it asks to start,
  // and answer is what a question box returns.
  std::vector<Box> boxes;
  std::vector<fs::path> started;
  int answer = platform::IDYES;

  void SetUp() override {
    // The CA certificate and the public key are written as files because the settings name them by
    // path. ExtraCaFiles lets the check's https downloads accept the test server's certificate.
    std::ofstream(dir / "ca.pem") << certificate->CertificatePem;
    std::ofstream(dir / "key.pem") << key->PublicPem;
    settings.Server = server.Url();
    settings.KeyFile = (dir / "key.pem").string();
    settings.UpdatesFolder = dir / "Updates";
    settings.ExtraCaFiles = {(dir / "ca.pem").string()};
    setup[12345] = 'x';
  }
  std::string SetupUrl() const { return server.Url() + "/Download/SetupRavelin-3.2.2.exe"; }
  // The document's url points at this same server, and the signature is served at that url with
  // ".sig" appended.
  void Publish(const std::string& major, const QByteArray& signature) {
    server.Serve("/Download/versions.txt", QByteArray::fromStdString(Document(major, SetupUrl())));
    server.Serve("/Download/SetupRavelin-3.2.2.exe", setup);
    server.Serve("/Download/SetupRavelin-3.2.2.exe.sig", signature);
  }
  QByteArray Signed(const TestKeyPair& by, const QByteArray& content) const {
    // SignSha256 returns raw bytes, which are copied into a QByteArray so they can be served.
    const auto s = SignSha256(by.PrivatePem, content);
    return QByteArray(reinterpret_cast<const char*>(s.data()), static_cast<qsizetype>(s.size()));
  }
  // Runs the check against the own version 3.2.1. The callbacks record each box and each started
  // file, and starting always reports success. The document download goes through download, while
  // setupDownload is passed on as given, empty by default.
  TUpdateOutcome Run(const TUpdateDownload& download = platform::UrlDownload, const TUpdateDownload& setupDownload = {}) {
    return RunUpdateCheck(
        settings, {3, 2, 1},
        [this](const std::string& text, const std::string& caption, unsigned flags) {
          boxes.push_back({text, caption, flags});
          // The low four bits of flags are the button set: a plain OK box is acknowledged, and any
          // other box gets the answer chosen by the test.
          return (flags & 0x0F) == platform::MB_OK ? int{platform::IDOK} : answer;
        },
        [this](const fs::path& file) {
          started.push_back(file);
          return true;
        },
        [&](const std::string& url, const platform::DownloadOptions& o, const platform::DownloadSink& s) {
          return download(url, o, s);
        },
        setupDownload);
  }
  std::vector<fs::path> UpdatesContent() const {
    std::vector<fs::path> files;
    std::error_code ec;
    // The error_code overload means a missing updates folder, or one that is not a directory,
    // gives an empty list instead of throwing.
    for (const auto& entry : fs::directory_iterator(settings.UpdatesFolder, ec)) files.push_back(entry.path());
    return files;
  }
};
TestCertificate* UpdateCheckTest::certificate = nullptr;
TestKeyPair *UpdateCheckTest::key = nullptr, *UpdateCheckTest::other = nullptr;

TEST_F(UpdateCheckTest, VerifiedSetupProgramIsKeptAndStarted) {
  // Major 3 makes the served version 3.2.2, newer than 3.2.1. The setup program is signed with the
  // configured key. The test expects one yes/no question, the file saved under the url's file name
  // and started, its bytes equal to those served, and nothing else left in the folder.
  Publish("3", Signed(*key, setup));
  const TUpdateOutcome outcome = Run();
  EXPECT_TRUE(outcome.Result);
  EXPECT_EQ(outcome.Failure, "");
  EXPECT_EQ(outcome.MenuMessage(), "");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "New version is available.\nWould you download it ?");
  EXPECT_EQ(boxes[0].caption, "Version available : 3.2.2");
  EXPECT_EQ(boxes[0].flags & 0x0F, platform::MB_YESNO);
  const fs::path expected = settings.UpdatesFolder / "SetupRavelin-3.2.2.exe";
  ASSERT_EQ(started, std::vector<fs::path>{expected});
  EXPECT_EQ(outcome.Started, expected);
  const auto bytes = FileBytes(expected);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())), setup);
  EXPECT_EQ(UpdatesContent(), std::vector<fs::path>{expected});
}

TEST_F(UpdateCheckTest, FailuresAfterConsentStartNothingAndLeaveNothing) {
  // Each case fails only after the user has said Yes. A bad or empty signature gives this refusal,
  // while a signature that cannot be fetched gives the download's own error text.
  const std::string refused =
      "The setup program " + SetupUrl() + " did not pass the signature check and was not started.";
  QByteArray altered = setup;
  // The altered copy differs from the served program only in its first byte and is signed with the
  // right key. The signature is therefore valid, but for other content.
  altered[0] = 'S';
  struct Case {
    const char* name;
    QByteArray signature;  // empty with serveSignature false: 404
    bool serveSignature;
    std::string failure;
  } cases[] = {
      {"file altered", Signed(*key, altered), true, refused},
      {"another key", Signed(*other, setup), true, refused},
      {"empty signature", QByteArray(), true, refused},
      {"garbage signature", QByteArray("garbage"), true, refused},
      {"signature 404", QByteArray(), false, "URL is invalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture lives across the loop, so the records of the previous case are cleared.
    boxes.clear();
    started.clear();
    Publish("3", c.signature);
    // Overrides the empty signature that Publish just served with a 404 answer.
    if (!c.serveSignature) server.Serve("/Download/SetupRavelin-3.2.2.exe.sig", TlsTestServer::Answer{404, "", {}});
    const TUpdateOutcome outcome = Run();
    EXPECT_FALSE(outcome.Result);
    EXPECT_EQ(outcome.Failure, c.failure);
    EXPECT_TRUE(outcome.AfterConsent);
    EXPECT_EQ(outcome.MenuMessage(), c.failure);
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(UpdatesContent().empty());
  }
}

TEST_F(UpdateCheckTest, WithoutKeyOrConsentNothingIsDownloaded) {
  Publish("3", Signed(*key, setup));
  // A named pipe that no process writes to.
  ASSERT_EQ(::mkfifo((dir / "key.fifo").c_str(), 0644), 0);
  struct Case {
    const char* name;
    std::string keyFile;
    int answer;
    std::string box;
  } cases[] = {
      {"no key", "", platform::IDYES, "New version is available.\nDownload it from:\n" + SetupUrl()},
      {"unreadable key", (dir / "absent.pem").string(), platform::IDYES,
       "New version is available.\nDownload it from:\n" + SetupUrl()},
      {"not a key", (dir / "ca.pem").string(), platform::IDYES,
       "New version is available.\nDownload it from:\n" + SetupUrl()},
      // A FIFO without a writer is refused at once instead of holding the check.
      {"a FIFO as key", (dir / "key.fifo").string(), platform::IDYES,
       "New version is available.\nDownload it from:\n" + SetupUrl()},
      {"answer No", settings.KeyFile, platform::IDNO, "New version is available.\nWould you download it ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes.clear();
    // The "answer No" case restores the real key path, because settings.KeyFile was copied into
    // the case array before the loop changed it.
    settings.KeyFile = c.keyFile;
    answer = c.answer;
    const size_t before = server.Requests().size();
    const TUpdateOutcome outcome = Run();
    EXPECT_TRUE(outcome.Result);
    EXPECT_EQ(outcome.MenuMessage(), "");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.box);
    EXPECT_EQ(boxes[0].caption, "Version available : 3.2.2");
    // A box pointing to the download address, or a No answer, must stop the check before the
    // signature or the setup program is fetched.
    EXPECT_EQ(server.Requests().size(), before + 1);  // the document only
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(UpdatesContent().empty());
  }
}

// Each document outcome here ends the check before any question. Same and older versions report up
// to date with Result false. Bad documents give InvalidDocumentText, and a 404 gives the download
// error. A body one byte past the limit gives the buffer text. An http setup address is refused as
// an invalid url.
TEST_F(UpdateCheckTest, DocumentOutcomesAskNothing) {
  struct Case {
    const char* name;
    TlsTestServer::Answer document;
    std::string message;
    bool result;
  } cases[] = {
      {"same version", {200, QByteArray::fromStdString(Document("3", "https://h/S.exe", "1")), {}},
       "This version is up to date.", false},
      {"older", {200, QByteArray::fromStdString(Document("2")), {}}, "This version is up to date.", false},
      {"maj quoted", {200, QByteArray::fromStdString(Document("\"4\"")), {}}, InvalidDocumentText, false},
      {"not JSON", {200, "<html>", {}}, InvalidDocumentText, false},
      {"document 404", {404, "", {}}, "URL is invalid", false},
      {"document too large", {200, QByteArray(VersionDocumentMaxBytes + 1, ' '), {}},
       "Buffer length invalid, or insufficient memory", false},
      {"setup address http", {200, QByteArray::fromStdString(Document("4", "http://127.0.0.1/Setup.exe")), {}},
       "URL is invalid", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.Serve("/Download/versions.txt", c.document);
    const size_t before = server.Requests().size();
    const TUpdateOutcome outcome = Run();
    EXPECT_EQ(outcome.Result, c.result);
    EXPECT_EQ(outcome.MenuMessage(), c.message);
    EXPECT_FALSE(outcome.AfterConsent);
    EXPECT_TRUE(boxes.empty());
    // Exactly one request, so even the http setup address is never contacted.
    EXPECT_EQ(server.Requests().size(), before + 1);
  }
}

TEST_F(UpdateCheckTest, ServerAddressRules) {
  int downloads = 0;
  auto counting = [&](const std::string& url, const platform::DownloadOptions& o, const platform::DownloadSink& s) {
    ++downloads;
    return platform::UrlDownload(url, o, s);
  };
  settings.Server = "";
  // An empty server is reported before any download is tried.
  EXPECT_EQ(Run(counting).MenuMessage(), "No update server is set (setting UpdateServer).");
  EXPECT_EQ(downloads, 0);

  settings.Server = "http://127.0.0.1:1";
  // A plain http server address is refused with the same text as a failed url.
  EXPECT_EQ(Run(counting).MenuMessage(), "URL is invalid");

  // A trailing "/" is not doubled.
  server.Serve("/Download/versions.txt", QByteArray::fromStdString(Document("2")));
  // With a trailing slash, the requested path must still be "/Download/versions.txt" with a single
  // slash.
  settings.Server = server.Url() + "/";
  EXPECT_EQ(Run(counting).MenuMessage(), "This version is up to date.");
  EXPECT_EQ(server.Requests().back(), "/Download/versions.txt");
}

TEST_F(UpdateCheckTest, SilentServerIsAnOtherErrorAfterTheTimeOut) {
  server.SetSilent(true);
  // The silent server never answers, so only this 300 ms time-out ends the document request.
  settings.DocumentTimeoutMs = 300;
  const TUpdateOutcome outcome = Run();
  EXPECT_FALSE(outcome.Result);
  // rfind at position 0 checks that the text starts with the prefix, because the rest of the
  // time-out text may vary.
  EXPECT_EQ(outcome.Failure.rfind("Other error: time-out", 0), 0u) << outcome.Failure;
  EXPECT_TRUE(outcome.Failure.ends_with("\nAre you connected to internet?")) << outcome.Failure;
}

// Servers that would keep the check going for ever: each request ends by its limit or its
// deadline, with the menu's message.
TEST_F(UpdateCheckTest, EndlessAndTricklingDocumentsEndWithAMessage) {
  struct Case {
    const char* name;
    int deadlineMs;
    TlsTestServer::Answer document;
    std::string message;
  } cases[] = {
      {"404 with an endless body", 60000, TlsTestServer::Trickle(404, 16384, 0, 4096, -1), "URL is invalid"},
      {"a byte every 100 ms", 700, TlsTestServer::Trickle(200, 1, 100, 600, 600),
       "Other error: time-out, not complete after 700 ms\nAre you connected to internet?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case's deadline of 60000 ms is long, so its endless body must end by the size
    // limit. The second case's message quotes its 700 ms deadline.
    settings.DocumentDeadlineMs = c.deadlineMs;
    server.Serve("/Download/versions.txt", c.document);
    const TUpdateOutcome outcome = Run();
    EXPECT_FALSE(outcome.Result);
    EXPECT_EQ(outcome.MenuMessage(), c.message);
    EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(UpdateCheckTest, ALocalFailureToSaveTheSetupProgramSaysSo) {
  // Both cases fail after consent with a save error. One uses an updates folder that is a plain
  // file, and the other caps writing at 1000 bytes. The failure must start with NotSavedText and
  // the reason, and it must not mention the internet, since the fault is local.
  Publish("3", Signed(*key, setup));
  struct Case {
    const char* name;
    bool folderIsAFile;
    int64_t writeLimit;
    std::string reason;  // the text after NotSavedText starts with it
  } cases[] = {
      {"updates folder is a file", true, -1, "cannot create a temporary file beside"},
      {"disk full", false, 1000, "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the folder, or the file that stands in its place, so one case does not affect the
    // next.
    fs::remove_all(settings.UpdatesFolder);
    if (c.folderIsAFile) WriteBytes(settings.UpdatesFolder, {1});
    // The limit is restored at once with the returned previous value, so later runs and tests
    // write normally.
    const int64_t previous = SaveFile::setWriteLimitForTesting(c.writeLimit);
    const TUpdateOutcome outcome = Run();
    SaveFile::setWriteLimitForTesting(previous);
    EXPECT_FALSE(outcome.Result);
    EXPECT_TRUE(outcome.AfterConsent);
    EXPECT_EQ(outcome.Failure.rfind(std::string(NotSavedText) + c.reason, 0), 0u) << outcome.Failure;
    EXPECT_EQ(outcome.Failure.find("internet"), std::string::npos) << outcome.Failure;
    EXPECT_TRUE(started.empty());
    // When the folder is a file, UpdatesContent is empty whatever happened, so the check only
    // means something in the other case.
    if (!c.folderIsAFile) {
      EXPECT_TRUE(UpdatesContent().empty());
    }
    fs::remove_all(settings.UpdatesFolder);
  }
}

TEST_F(UpdateCheckTest, ACancelledSetupDownloadKeepsNothingAndSaysNothing) {
  Publish("3", Signed(*key, setup));
  platform::DownloadOptions seen;
  const TUpdateOutcome outcome =
      Run(platform::UrlDownload, [&](const std::string&, const platform::DownloadOptions& o, const platform::DownloadSink& s) {
        seen = o;
        s(setup.constData(), 1000);
        platform::DownloadResult cancelled;
        cancelled.Failure = platform::DownloadFailure::Cancelled;
        cancelled.ErrorText = "cancelled";
        return cancelled;
      });
  EXPECT_TRUE(outcome.Result);
  EXPECT_EQ(outcome.MenuMessage(), "");
  EXPECT_EQ(boxes.size(), 1u);  // the question only
  EXPECT_TRUE(started.empty());
  // The 1000 bytes already received must not remain in the updates folder.
  EXPECT_TRUE(UpdatesContent().empty());
  // The setup program's own limits.
  EXPECT_EQ(seen.MaxBytes, SetupProgramMaxBytes);
  EXPECT_EQ(seen.OverallTimeoutMs, settings.SetupDeadlineMs);
}

}  // namespace
