#include "devices/stores.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include "command_output.h"
#include "devices/store_tree.h"
#include "temp_folder.h"
#include "vx/code_page.h"
#include "vx/clock.h"
#include "vx/designed_wait.h"
#include "vx/file.h"

namespace devices {
namespace {

namespace fs = std::filesystem;

const char* const kStores[] = {kServerGroupFile, kUsersFile,       kElecMapsFile, kCycleSetFile,
                               kEmailSetFile,    kScheduleRecFile, kTransSetFile};

// Byte ranges the reader protects (password fields, nonce and tag), per store and record size.
struct Masked {
  const char* file;
  std::size_t record;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
};
const Masked kMasked[] = {
    {kServerGroupFile, sizeof(ServerRecord), {{216, 36}, {356, 28}}},
    {kUsersFile, sizeof(UserRecord), {{36, 36}, {96, 28}}},
    {kEmailSetFile, sizeof(EmailSetRecord), {{224, 64}, {612, 28}}},
};

std::string Read(const std::string& path) {
  std::string s;
  vx::ReadWholeFile(path, s);
  return s;
}

std::string Mask(const char* file, std::string bytes) {
  for (const Masked& m : kMasked) {
    if (std::strcmp(m.file, file) != 0) continue;
    for (std::size_t base = 0; base + m.record <= bytes.size(); base += m.record)
      for (auto [at, n] : m.ranges) std::memset(bytes.data() + base + at, 0, n);
  }
  return bytes;
}

class StoresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::SetSystemLanguage(0x0804);
    folder_ = dir_.Path() + "/";
    std::string error;
    box_ = SecretBox::OpenFolder(folder_, &error);
    ASSERT_TRUE(box_) << error;
    stores_ = std::make_unique<ClientStores>(folder_, box_);
    stores_->SetLogSink([this](const std::string& line) { log_ += line + "\n"; });
  }
  void TearDown() override { vx::SetSystemLanguage(0); }

  // The older installation's stores in the folder; the expected forms in golden_.
  void CopyLegacy() {
    const std::string out = dir_.File("made");
    ASSERT_EQ(std::system(("python3 " VX_MKSTORES " " + out).c_str()), 0);
    for (const char* f : kStores) fs::copy_file(out + "/legacy/" + f, folder_ + f);
    golden_ = out + "/expected/";
  }
  void Put(const char* file, const void* data, std::size_t n) {
    ASSERT_TRUE(vx::WriteFileAtomic(folder_ + file, data, n));
  }

  vx::testing::TempFolder dir_;
  std::string folder_, golden_, log_;
  std::shared_ptr<SecretBox> box_;
  std::unique_ptr<ClientStores> stores_;
};

TEST_F(StoresTest, OlderStoresAreConvertedProtectedAndRewrittenByteExact) {
  CopyLegacy();
  auto servers = stores_->ReadServers();
  auto users = stores_->ReadUsers();
  auto maps = stores_->ReadElecMaps();
  auto pages = stores_->ReadCyclePages();
  auto mails = stores_->ReadEmailSets();
  EXPECT_EQ(stores_->ReadScheduleRecs().records.size(), 1u);
  EXPECT_EQ(stores_->ReadTransSets().records.size(), 1u);
  EXPECT_TRUE(servers.converted && users.converted && maps.converted && pages.converted &&
              mails.converted);

  // Rewritten at once: equal to the expected form outside the protected fields.
  for (const char* f : kStores) {
    EXPECT_EQ(Mask(f, Read(folder_ + f)), Mask(f, Read(golden_ + f))) << f;
    struct stat st{};
    ASSERT_EQ(::stat((folder_ + f).c_str(), &st), 0);
  }
  struct stat st{};
  ::stat((folder_ + kUsersFile).c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_EQ(servers.records.size(), 3u);
  EXPECT_EQ(FieldText(servers.records[1].name, 18), u"\u524d\u95e8");
  EXPECT_EQ(stores_->Password(servers.records[1]), u"s3cret\u5bc6");
  EXPECT_EQ(stores_->Password(servers.records[2]), u"s3cret\u5bc6");
  EXPECT_EQ(FieldText(users.records[0].user, 18), u"\u7ba1\u7406\u5458");
  EXPECT_EQ(stores_->Password(users.records[0]), u"pass\u4e2d\u65871");
  EXPECT_EQ(stores_->Password(mails.records[0]), u"mailpw\u5bc6");
  EXPECT_EQ(FieldText(maps.records[0].picture, 16), u"\u5730\u56fe1.bmp");
  EXPECT_EQ(FieldText(pages.records[0].panes[0].channel_name, 18), u"\u901a\u905301");

  // A second read finds nothing to convert and leaves the file alone.
  const std::string before = Read(folder_ + kServerGroupFile);
  EXPECT_FALSE(stores_->ReadServers().converted);
  EXPECT_EQ(Read(folder_ + kServerGroupFile), before);
  // Saving what was read writes the same bytes.
  ASSERT_TRUE(stores_->WriteServers(stores_->ReadServers().records));
  EXPECT_EQ(Read(folder_ + kServerGroupFile), before);
}

TEST_F(StoresTest, NoPasswordInAnyFileOrLog) {
  CopyLegacy();
  u8 rights[16];
  stores_->ReadServers();
  stores_->ReadCyclePages();
  stores_->ReadEmailSets();
  stores_->CheckLogin(u"operator", u"op-pass", rights, LoginCaller::kRelayService, "127.0.0.1");
  stores_->CheckLogin(u"operator", u"wrong-pw", rights, LoginCaller::kRelayService, "127.0.0.1");
  const std::u16string passwords[] = {u"s3cret\u5bc6", u"pass\u4e2d\u65871", u"op-pass",
                                      u"mailpw\u5bc6", u"panepw\u5bc6", u"wrong-pw"};
  std::vector<std::string> haystacks = {log_};
  for (const auto& e : fs::directory_iterator(folder_)) haystacks.push_back(Read(e.path()));
  for (const std::u16string& pw : passwords) {
    std::string utf16(reinterpret_cast<const char*>(pw.data()), pw.size() * 2);
    const std::string forms[] = {utf16, *vx::EncodeText(pw, 936), vx::WideToUtf8(pw)};
    for (const std::string& form : forms)
      for (const std::string& h : haystacks)
        EXPECT_EQ(h.find(form), std::string::npos) << vx::WideToUtf8(pw);
  }
  EXPECT_NE(log_.find("operator"), std::string::npos);
}

TEST_F(StoresTest, FlippedTagIsRefusedReadsEmptyAndIsLoggedOnce) {
  CopyLegacy();
  auto servers = stores_->ReadServers().records;
  servers[1].password_tag[0] ^= 0x40;
  EXPECT_EQ(stores_->Password(servers[1]), u"");
  EXPECT_EQ(stores_->Password(servers[1]), u"");
  auto users = stores_->ReadUsers().records;
  users[1].password_tag[15] ^= 1;
  ASSERT_TRUE(stores_->WriteUsers(users));
  u8 rights[16];
  EXPECT_EQ(stores_->CheckLogin(u"operator", u"op-pass", rights, LoginCaller::kLocalOperator, ""),
            0);
  std::size_t first = log_.find("cannot be read");
  ASSERT_NE(first, std::string::npos);
  std::size_t second = log_.find("cannot be read", first + 1);
  ASSERT_NE(second, std::string::npos);  // the server's and the user's, once each
  EXPECT_EQ(log_.find("cannot be read", second + 1), std::string::npos);
  // Another key cannot open what this one sealed.
  ClientStores other(folder_, std::make_shared<SecretBox>(SecretKey{}));
  other.SetLogSink([](const std::string&) {});
  EXPECT_EQ(other.Password(stores_->ReadServers().records[1]), u"");
}

// A newer record whose encoding word reads 0 is no older record: it keeps its account and the
// store keeps its bytes.
TEST_F(StoresTest, AFlippedEncodingWordKeepsTheAccountAndTheFile) {
  for (const char16_t* name : {u"admin", u"a", u"\u7ba1\u7406\u5458"}) {
    SCOPED_TRACE(vx::WideToUtf8(name));
    UserRecord u{};
    SetFieldText(u.user, 18, name);
    ASSERT_TRUE(stores_->SetPassword(u, u"pw"));
    u.level = 1;
    u.encoding = 0;  // the flipped bits of 1
    Put(kUsersFile, &u, sizeof u);
    const std::string before = Read(folder_ + kUsersFile);
    u8 rights[16];
    EXPECT_EQ(stores_->CheckLogin(name, u"pw", rights, LoginCaller::kLocalOperator, ""), 1);
    EXPECT_FALSE(stores_->ReadUsers().converted);
    EXPECT_EQ(Read(folder_ + kUsersFile), before);
    EXPECT_FALSE(fs::exists(folder_ + kUsersFile + ".bak"));
  }
  EXPECT_NE(log_.find("is marked as an older record but is not one"), std::string::npos);
}

// A converting rewrite keeps the file as it was, sealed, and happens only with a key.
TEST_F(StoresTest, ConvertingKeepsTheOldStoreAndNeedsAKey) {
  CopyLegacy();
  const std::string legacy = Read(folder_ + kUsersFile);
  ClientStores keyless(folder_, nullptr);
  keyless.SetLogSink([](const std::string&) {});
  EXPECT_TRUE(keyless.ReadUsers().converted);
  EXPECT_TRUE(keyless.ReadServers().converted);
  EXPECT_EQ(Read(folder_ + kUsersFile), legacy);
  EXPECT_EQ(std::system(("cmp -s " + folder_ + kServerGroupFile + " " + golden_ +
                         "../legacy/" + kServerGroupFile).c_str()),
            0);
  EXPECT_FALSE(fs::exists(folder_ + kUsersFile + ".bak"));

  EXPECT_TRUE(stores_->ReadUsers().converted);
  EXPECT_NE(Read(folder_ + kUsersFile), legacy);
  EXPECT_EQ(stores_->ReadBackup(kUsersFile), legacy);
  struct stat st{};
  ASSERT_EQ(::stat((folder_ + kUsersFile + ".bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A missing key is made again only while nothing was sealed with the lost one.
TEST_F(StoresTest, ALostKeyIsNotMadeAgainOverSealedStores) {
  UserRecord u{};
  SetFieldText(u.user, 18, u"admin");
  ASSERT_TRUE(stores_->SetPassword(u, u"pw"));
  u.encoding = 1;
  ASSERT_TRUE(stores_->WriteUsers({u}));
  const std::string key = folder_ + kSecretKeyFile;
  ASSERT_TRUE(vx::RemoveFile(key));
  std::string error;
  EXPECT_EQ(OpenStoresKey(folder_, &error), nullptr);
  EXPECT_NE(error.find("Secret.key is missing"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(key));
  // A damaged store may hold sealed values too.
  ASSERT_TRUE(vx::RemoveFile(folder_ + kUsersFile));
  ASSERT_TRUE(vx::MakeDirectories(folder_ + kServerGroupFile));
  EXPECT_EQ(OpenStoresKey(folder_, &error), nullptr);
  EXPECT_FALSE(fs::exists(key));
  fs::remove(folder_ + kServerGroupFile);
  // Older stores with clear passwords only, or none: the key is made.
  CopyLegacy();
  EXPECT_NE(OpenStoresKey(folder_, &error), nullptr) << error;
  EXPECT_TRUE(fs::exists(key));
  EXPECT_NE(OpenStoresKey(folder_, &error), nullptr) << error;
}

// Store writers take the folder's lock across read, change and write.
TEST_F(StoresTest, TwoProcessesAddingUsersLoseNone) {
  constexpr int kEach = 100;
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    children[p] = fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      ClientStores s(folder_, box_);
      s.SetLogSink([](const std::string&) {});
      bool ok = true;
      for (int i = 0; i < kEach; ++i)
        ok = s.UpdateUsers([&](std::vector<UserRecord>& users, UsersState) {
               UserRecord u{};
               SetFieldText(u.user, 18, vx::Utf8ToWide("p" + std::to_string(p) + "-" + std::to_string(i)));
               u.encoding = 1;
               users.push_back(u);
               return s.SetPassword(users.back(), u"pw");
             }) && ok;
      std::_Exit(ok ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::u16string> names;
  for (const UserRecord& u : stores_->ReadUsers().records) names.insert(FieldText(u.user, 18));
  EXPECT_EQ(names.size(), 2u * kEach);
}

ServerRecord Record(u32 kind, int id, int parent, const char16_t* name, u16 channel = 0) {
  ServerRecord r{};
  r.kind = kind;
  std::snprintf(r.id, sizeof(r.id) + 1, "%032X", id);
  if (parent) std::snprintf(r.parent_id, sizeof(r.parent_id) + 1, "%032X", parent);
  SetFieldText(r.name, 18, name);
  SetFieldText(r.address, 32, u"127.0.0.1");
  r.port = 4000;
  r.channel = channel;
  r.encoding = 1;
  return r;
}

ElecMapRecord Map(u32 kind, int id, int parent, int server, const char16_t* name) {
  ElecMapRecord r{};
  r.kind = kind;
  std::snprintf(r.id, sizeof(r.id) + 1, "%032X", id);
  if (parent) std::snprintf(r.parent_id, sizeof(r.parent_id) + 1, "%032X", parent);
  if (server) std::snprintf(r.server_id, sizeof(r.server_id) + 1, "%032X", server);
  SetFieldText(r.name, 18, name);
  r.encoding = 1;
  return r;
}

// Another program keeps Stores.lock: a read waits a bounded time, then goes on unlocked and
// names who holds the folder; nothing is written meanwhile, and later reads do not wait again.
TEST_F(StoresTest, AHeldStoreLockIsWaitedForABoundedTimeAndItsHolderNamed) {
  ASSERT_TRUE(stores_->WriteUsers({}));
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    vx::FileLock held;
    char c = held.Acquire(folder_ + kStoresLockFile, false) == vx::FileError::Ok ? 1 : 0;
    (void)!write(ready[1], &c, 1);
    (void)!read(go[0], &c, 1);
    std::_Exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 1);
  vx::ScaleDesignedWaitsForTesting(0.1);  // the 10 s wait in 1 s
  const u32 start = vx::SystemClock().Now();
  EXPECT_TRUE(stores_->ReadUsers().records.empty());
  EXPECT_GE(vx::SystemClock().Now() - start, 1000u);
  const std::string problem = stores_->LockProblem();
  EXPECT_NE(problem.find("(process " + std::to_string(child) + ")"), std::string::npos) << problem;
  EXPECT_NE(problem.find(kStoresLockFile), std::string::npos) << problem;
  EXPECT_NE(log_.find(problem), std::string::npos);
  const u32 second = vx::SystemClock().Now();
  EXPECT_FALSE(stores_->WriteUsers({}));
  EXPECT_LT(vx::SystemClock().Now() - second, 1000u);  // no second wait
  ASSERT_EQ(write(go[1], &c, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(stores_->WriteUsers({}));
  EXPECT_TRUE(stores_->LockProblem().empty());
  vx::ScaleDesignedWaitsForTesting(1.0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
}

// Every 7th byte changed, as a bad sector or a stray write leaves a store.
std::string Damage(std::string bytes) {
  for (std::size_t i = 3; i < bytes.size(); i += 7) bytes[i] = char(bytes[i] ^ 0x5A);
  return bytes;
}

// A store that does not read cleanly is told (which file, why), its damaged records are not
// taken for clear passwords, and neither it nor its .bak is rewritten.
TEST_F(StoresTest, ADamagedStoreIsToldAndNeitherItNorItsBackupIsRewritten) {
  CopyLegacy();
  ASSERT_TRUE(stores_->ReadServers().converted);  // the older store kept as .bak
  ASSERT_TRUE(stores_->ReadUsers().converted);
  struct Case {
    const char* file;
    std::function<void()> damage;
    const char* cause;
  };
  const Case cases[] = {
      {kServerGroupFile, [&] { Put(kServerGroupFile, Damage(Read(folder_ + kServerGroupFile)).data(),
                                   Read(folder_ + kServerGroupFile).size()); },
       "records cannot be read"},
      {kUsersFile, [&] {  // random bytes one record long
         std::string bytes(sizeof(UserRecord), '\0');
         for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 2654435761u) >> 13);
         Put(kUsersFile, bytes.data(), bytes.size());
       }, "1 of 1 records cannot be read"},
      {kServerGroupFile, [&] {
         fs::remove(folder_ + kServerGroupFile);
         fs::create_directory(folder_ + kServerGroupFile);
       }, "it is not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cause);
    c.damage();
    const std::string path = folder_ + c.file;
    const std::string before = fs::is_regular_file(path) ? Read(path) : "";
    const std::string backup = Read(path + ".bak");
    ASSERT_FALSE(backup.empty());
    StoreContents<ServerRecord> servers;
    UsersState state{};
    std::string problem;
    bool converted = false;
    if (std::string(c.file) == kServerGroupFile) {
      auto read = stores_->ReadServers();
      EXPECT_TRUE(read.damaged);
      problem = read.problem;
      converted = read.converted;
      // The group dialog's save does not replace it either.
      if (!fs::is_regular_file(path)) {
        EXPECT_FALSE(stores_->WriteServers(read.records));
      }
    } else {
      auto read = stores_->ReadUsers(&state);
      EXPECT_EQ(state, UsersState::kDamaged);
      EXPECT_TRUE(read.records.empty());
      problem = read.problem;
      converted = read.converted;
      u8 rights[16];
      EXPECT_EQ(stores_->CheckLogin(u"", u"", rights, LoginCaller::kLocalOperator, ""), 0);
      EXPECT_FALSE(stores_->UpdateUsers([](std::vector<UserRecord>&, UsersState) { return true; }));
    }
    (void)converted;  // in memory only: nothing is written
    EXPECT_NE(problem.find(c.file), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.cause), std::string::npos) << problem;
    EXPECT_NE(log_.find(problem), std::string::npos);
    if (fs::is_regular_file(path)) {
      EXPECT_EQ(Read(path), before);
    }
    EXPECT_EQ(Read(path + ".bak"), backup);
  }
}

// Sound newer records with clear passwords (written before passwords were sealed) are still
// sealed on read; a damaged password field beside sound ones is not.
TEST_F(StoresTest, OnlyPlausibleClearPasswordsAreSealed) {
  std::vector<ServerRecord> r = {Record(0, 1, 0, u"G"), Record(1, 2, 1, u"S", 1)};
  SetFieldText(r[1].password, 18, u"clear-pw");
  ASSERT_TRUE(vx::WriteFileAtomic(folder_ + kServerGroupFile, r.data(), r.size() * sizeof(r[0])));
  auto read = stores_->ReadServers();
  EXPECT_TRUE(read.converted);
  EXPECT_FALSE(read.damaged);
  ASSERT_EQ(read.records.size(), 2u);
  EXPECT_EQ(stores_->Password(read.records[1]), u"clear-pw");

  r[1].password[10] = 0x4141;  // past the terminator: no clear text this system wrote
  ASSERT_TRUE(vx::WriteFileAtomic(folder_ + kServerGroupFile, r.data(), r.size() * sizeof(r[0])));
  const std::string before = Read(folder_ + kServerGroupFile);
  const std::string backup = Read(folder_ + kServerGroupFile + ".bak");
  read = stores_->ReadServers();
  EXPECT_TRUE(read.damaged);
  EXPECT_EQ(read.records.size(), 1u);
  EXPECT_EQ(Read(folder_ + kServerGroupFile), before);
  EXPECT_EQ(Read(folder_ + kServerGroupFile + ".bak"), backup);
}

// The loaders' rules, one case each.
TEST_F(StoresTest, LoaderRules) {
  {  // a channel before its server is lost; a server's label; the largest channel count
    std::vector<ServerRecord> r = {Record(0, 1, 0, u"G"), Record(2, 3, 2, u"early"),
                                   Record(1, 2, 1, u"S", 4), Record(2, 4, 2, u"late")};
    r[2].channel = 4;
    ASSERT_TRUE(stores_->WriteServers(r));
    ServerTree tree;
    ServerTreeOptions opt;
    opt.label_servers = true;
    opt.main_tree = true;
    opt.select_id = r[2].id;
    EXPECT_EQ(LoadServerTree(*stores_, tree, opt), 4);
    ASSERT_EQ(tree.Roots().size(), 1u);
    auto& server = *tree.Roots()[0]->children.at(0);
    EXPECT_EQ(server.text, u"S(127.0.0.1:4000)");
    EXPECT_TRUE(server.side.mutex);
    EXPECT_EQ(tree.selected, &server);
    ASSERT_EQ(server.children.size(), 1u);
    EXPECT_EQ(server.children[0]->text, u"late");
    // Saving writes depth first and drops the lost channel.
    ASSERT_TRUE(SaveServerGroup(*stores_, tree));
    EXPECT_EQ(stores_->ReadServers().records.size(), 3u);

    auto cams = LoadCycleCameraList(tree, true);
    ASSERT_EQ(cams.size(), 1u);
    EXPECT_EQ(cams[0].text, u"G:S:late");
    EXPECT_EQ(cams[0].entry.server_name[0], 0);
    for (char16_t c : cams[0].entry.password) EXPECT_EQ(c, 0);

    // A scene saved after its cameras loses them; a camera takes its channel's name.
    std::vector<ElecMapRecord> m = {Map(2, 11, 10, 2, u"old"), Map(0, 10, 0, 0, u"Scene"),
                                    Map(0, 12, 10, 0, u"Sub"), Map(2, 13, 12, 2, u"stale"),
                                    Map(2, 14, 12, 99, u"gone")};
    m[3].index = 0;
    ASSERT_TRUE(stores_->WriteElecMaps(m));
    MapTree maps;
    LoadElecMaps(*stores_, maps, nullptr, tree);
    ASSERT_EQ(maps.Roots().size(), 1u);
    auto& sub = *maps.Roots()[0]->children.at(0);
    ASSERT_EQ(sub.children.size(), 1u);
    EXPECT_EQ(sub.children[0]->text, u"G:S:late");
    EXPECT_EQ(sub.children[0]->image, 3);
    ASSERT_TRUE(SaveElecMaps(*stores_, maps));
    EXPECT_EQ(stores_->ReadElecMaps().records.size(), 3u);
  }
  {  // TransSet.cfg of 150 bytes holds one record
    std::string bytes(150, '\0');
    bytes[36] = 1;
    Put(kTransSetFile, bytes.data(), bytes.size());
    EXPECT_EQ(stores_->ReadTransSets().records.size(), 1u);
  }
  {  // a cycle page with pane count 0 shows 36 panes
    CyclePage p{};
    p.encoding = 1;
    EXPECT_EQ(ShownPaneCount(p), 36u);
    p.pane_count = 9;
    EXPECT_EQ(ShownPaneCount(p), 9u);
  }
  {  // TransSet save skips records with both permissions off; FindTransSet
    std::vector<TransSetRecord> t(3);
    std::memset(t[0].server_id, 'A', 32);
    t[0].channel = 1;
    t[0].allow_live = 1;
    std::memset(t[1].server_id, 'A', 32);
    t[1].channel = 2;
    std::memset(t[2].server_id, 'A', 32);
    t[2].channel = 3;
    t[2].allow_params = 1;
    ASSERT_TRUE(stores_->WriteTransSets(t));
    auto read = stores_->ReadTransSets().records;
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(FindTransSet(read, t[0].server_id, 3)->allow_params, 1u);
    EXPECT_EQ(FindTransSet(read, t[0].server_id, -1)->channel, 1u);
    EXPECT_EQ(FindTransSet(read, t[0].server_id, 2), nullptr);
  }
  {  // a missing store reads as empty; a store that cannot be written keeps its old contents
    ClientStores nowhere(dir_.File("missing/"), box_);
    EXPECT_TRUE(nowhere.ReadServers().records.empty());
    EXPECT_FALSE(nowhere.WriteServers({Record(0, 1, 0, u"G")}));
  }
}

// The pickers: servers only, cameras and alarm points not yet on the scene, the server lists.
// 100,000 scenes each inside the one before (22 MB of store): loaded no deeper than the bound,
// every scene kept with its record, walked, saved and freed without recursion.
TEST_F(StoresTest, ADeeplyNestedMapLoadsBoundedAndKeepsEveryScene) {
  constexpr int kScenes = 100000;
  std::vector<ElecMapRecord> m;
  for (int i = 1; i <= kScenes; ++i) m.push_back(Map(kMapScene, i, i - 1, 0, u"S"));
  ASSERT_TRUE(stores_->WriteElecMaps(m));
  const ServerTree devices;
  {
    MapTree maps;
    LoadElecMaps(*stores_, maps, nullptr, devices);
    int scenes = 0, deepest = 0;
    maps.ForEach([&](MapTree::Node& n) {
      ++scenes;
      int depth = 0;
      for (const MapTree::Node* p = &n; p; p = p->parent) ++depth;
      deepest = std::max(deepest, depth);
    });
    EXPECT_EQ(scenes, kScenes);
    EXPECT_EQ(deepest, kMaxSceneDepth);
    EXPECT_EQ(maps.Roots().size(), std::size_t((kScenes + kMaxSceneDepth - 1) / kMaxSceneDepth));
    ASSERT_TRUE(SaveElecMaps(*stores_, maps));
    const std::vector<ElecMapRecord> saved = stores_->ReadElecMaps().records;
    ASSERT_EQ(saved.size(), m.size());
    for (std::size_t i = 0; i < m.size(); ++i)
      ASSERT_EQ(std::memcmp(&saved[i], &m[i], sizeof(ElecMapRecord)), 0) << i;
  }
  // A tree made as deep by hand is walked and freed the same way.
  MapTree deep;
  MapTree::Node* last = nullptr;
  for (int i = 0; i < kScenes; ++i) last = deep.Add(last, m[std::size_t(i)]);
  EXPECT_EQ(deep.Records().size(), std::size_t(kScenes));
  deep.Clear();
  EXPECT_TRUE(deep.Roots().empty());
}

TEST_F(StoresTest, PickersLeaveOutWhatTheSceneAlreadyShows) {
  std::vector<ServerRecord> r = {Record(0, 1, 0, u"G"), Record(1, 2, 1, u"S", 2),
                                 Record(2, 3, 2, u"cam0", 0), Record(2, 4, 2, u"cam1", 1),
                                 Record(1, 5, 1, u"Off")};
  r[1].alarm_inputs = 3, r[1].alarm_outputs = 1;
  r[4].disabled = 1;
  ASSERT_TRUE(stores_->WriteServers(r));
  MapTree maps;
  auto* scene = maps.Add(nullptr, Map(0, 10, 0, 0, u"Scene"));
  ElecMapRecord cam = Map(2, 11, 10, 2, u"cam1"), input = Map(3, 12, 10, 2, u"in");
  cam.index = 1, input.index = 1;
  maps.Add(scene, cam);
  maps.Add(scene, input);

  ServerTree picker;
  ServerTree::Node* current = LoadServerPickerTree(*stores_, picker, u"S");
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->record.kind, u32(kKindServer));
  EXPECT_TRUE(current->children.empty());
  EXPECT_EQ(LoadServerPickerTree(*stores_, picker, u"None"), nullptr);

  ServerTree cameras;
  LoadMapCameraTree(*stores_, cameras, *scene);
  auto& server = *cameras.Roots().at(0)->children.at(0);
  ASSERT_EQ(server.children.size(), 1u);
  EXPECT_EQ(server.children[0]->text, u"cam0");

  ServerTree probes, outputs;
  LoadMapProbeTree(*stores_, probes, *scene, u"Probe");
  auto& inputs = probes.Roots().at(0)->children.at(0)->children;
  ASSERT_EQ(inputs.size(), 2u);  // input 2 is on the scene
  EXPECT_EQ(inputs[0]->text, u"Probe01");
  EXPECT_EQ(inputs[1]->text, u"Probe03");
  EXPECT_EQ(inputs[1]->record.kind, kKindAlarmInput);
  EXPECT_EQ(inputs[1]->record.channel, 2);
  LoadMapAnnunciatorTree(*stores_, outputs, *scene, u"Door");
  ASSERT_EQ(outputs.Roots().at(0)->children.at(0)->children.size(), 1u);
  EXPECT_EQ(outputs.Roots().at(0)->children.at(0)->children[0]->text, u"Door01");

  auto servers = LoadEmailServerList(*stores_);
  ASSERT_EQ(servers.size(), 1u);  // the disabled server is left out
  EXPECT_EQ(FieldText(servers[0].name, 18), u"S");
}

TEST_F(StoresTest, KilledMidSaveLeavesTheOldOrTheNewStore) {
  std::vector<ServerRecord> old_records(200, Record(0, 1, 0, u"old"));
  std::vector<ServerRecord> new_records(4000, Record(0, 2, 0, u"new"));
  ASSERT_TRUE(stores_->WriteServers(old_records));
  const std::string old_bytes = Read(folder_ + kServerGroupFile);
  ASSERT_TRUE(stores_->WriteServers(new_records));
  const std::string new_bytes = Read(folder_ + kServerGroupFile);
  for (int round = 0; round < 6; ++round) {
    ASSERT_TRUE(stores_->WriteServers(old_records));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ClientStores s(folder_, box_);
      for (;;) {
        s.WriteServers(new_records);
        s.WriteServers(old_records);
      }
    }
    usleep(2000 + round * 3000);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const std::string now = Read(folder_ + kServerGroupFile);
    EXPECT_TRUE(now == old_bytes || now == new_bytes) << "round " << round << ": " << now.size();
  }
}

}  // namespace
}  // namespace devices
