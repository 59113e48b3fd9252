// The talk and broadcast-talk exports. Talks, broadcasts and broadcast members each have a
// handle table of their own, so a member handle given to VEXANET_TalkClose is refused (-3)
// rather than closing a talk its broadcast still sends on.
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "VexaNetClient.h"
#include "sdk_tables.h"
#include "talk/talk.h"
#include "talk/talk_broadcast.h"
#include "vx/socket.h"

using vx::CNetServer;
using vx::CTalk;
using vx::CTalkBroadcast;

// Carries a host's talk calls from a handle to the CTalk or CTalkBroadcast behind it. Single talks
// go through the table shared with the client API, while broadcasts and their members live in two
// tables here. A member is opened as an ordinary talk, handed to its broadcast and then named by a
// handle that records both, which is how deleting and listening recognise a foreign member.
// Closing a broadcast also withdraws its members' handles.
static_assert(sizeof(VEXANET_TALKFORMAT) == sizeof(vx::TalkAudioFormat));
static_assert(offsetof(VEXANET_TALKFORMAT, send_format) == offsetof(vx::TalkAudioFormat, send_format));

namespace {

// A broadcast with the handles its members were given.
struct Broadcast {
  explicit Broadcast(bool capture) : talk(capture) {}
  CTalkBroadcast talk;
  // Held while a member is added or deleted and while the broadcast is closed, so that the handle
  // list and the talks in the broadcast change together. Sending and listening do not take it.
  std::mutex lock;
  std::vector<VEXANET_HANDLE> members;
};

// What a member handle names: the member and the broadcast it belongs to (not owned: the
// broadcast owns its members).
struct Member {
  const CTalk* talk;
  VEXANET_HANDLE broadcast;
};

using vx::api::Talks;

vx::HandleTable<Broadcast>& Broadcasts() {
  static vx::HandleTable<Broadcast> broadcasts;
  return broadcasts;
}

vx::HandleTable<Member>& Members() {
  static vx::HandleTable<Member> members;
  return members;
}

using vx::api::TalkOpenByName;
using vx::api::TalkOpenOnServer;
using vx::api::Guarded;

int AddMember(VEXANET_HANDLE handle, std::shared_ptr<CTalk> talk, VEXANET_HANDLE* out) {
  auto broadcast = Broadcasts().Find(handle);
  if (!broadcast) return broadcast.error;
  // Taken before the reset below, after which the shared pointer would give null. It identifies
  // the talk later without keeping it alive.
  const CTalk* raw = talk.get();
  std::lock_guard<std::mutex> guard(broadcast->lock);
  const int result = broadcast->talk.Add(talk);
  talk.reset();
  if (result != 0) {
    *out = nullptr;
    return result;  // the talk, never a member, closes here
  }
  // The broadcast's handle is stored beside the talk, so a later call can compare it with the
  // handle it was given.
  VEXANET_HANDLE member = Members().Add(std::make_shared<Member>(Member{raw, handle}));
  broadcast->members.push_back(member);
  *out = member;
  return 0;
}

}  // namespace

extern "C" {

VEXANET_API VEXANET_TalkOpen(VEXANET_HANDLE server, int capture, VEXANET_HANDLE* talk) {
  return vx::api::TalkOpen(server, capture, talk);
}

VEXANET_API VEXANET_TalkOpenEx(const char* host, uint16_t port, const char* user,
                               const char* password, int capture, VEXANET_HANDLE* talk) {
  return vx::api::TalkOpenEx(host, port, user, password, capture, talk);
}

VEXANET_API VEXANET_TalkGetParam(VEXANET_HANDLE talk, VEXANET_TALKFORMAT* format) {
  if (!format) return vx::ERR_PARAM;
  return Talks().Call(talk, [&](CTalk& t) { return t.GetAudioFormat(format); });
}

VEXANET_API VEXANET_TalkSendData(VEXANET_HANDLE talk, const void* pcm, int length) {
  // A null buffer is accepted only with length 0. Negative lengths must stop here, since the cast
  // below would turn -1 into 4294967295.
  if (length < 0 || (!pcm && length > 0)) return vx::ERR_PARAM;
  return Talks().Call(talk, [&](CTalk& t) {
    return t.SendAudio(static_cast<const vx::u8*>(pcm), static_cast<vx::u32>(length));
  });
}

VEXANET_API VEXANET_TalkClose(VEXANET_HANDLE talk) { return vx::api::TalkClose(talk); }

VEXANET_API VEXANET_Talk_StartRecord(VEXANET_HANDLE talk, const char* device_path,
                                     const char* microphone_path, int flags) {
  return Talks().Call(talk, [&](CTalk& t) {
    return t.StartRecord(device_path, microphone_path, static_cast<vx::u32>(flags));
  });
}

VEXANET_API VEXANET_Talk_StopRecord(VEXANET_HANDLE talk, int flags) {
  return Talks().Call(talk, [&](CTalk& t) { return t.StopRecord(static_cast<vx::u32>(flags)); });
}

VEXANET_API VEXANET_TalkBroadcastOpen(int capture, VEXANET_HANDLE* broadcast) {
  if (!broadcast) return vx::ERR_PARAM;
  return Guarded([&] {
    *broadcast = Broadcasts().Add(std::make_shared<Broadcast>(capture != 0));
    return 0;
  });
}

VEXANET_API VEXANET_TalkBroadcastClose(VEXANET_HANDLE handle) {
  if (!handle) return vx::ERR_PARAM;
  // Taking the handle out first means later calls no longer find the broadcast, and a second close
  // gets ERR_POINTER.
  auto removed = Broadcasts().Remove(handle);
  if (!removed) return vx::ERR_POINTER;
  {
    std::lock_guard<std::mutex> guard(removed->lock);
    // Member entries hold plain pointers to talks, so their handles must stop resolving before the
    // broadcast lets those talks go.
    for (VEXANET_HANDLE member : removed->members) Members().Remove(member);
    removed->members.clear();
  }
  return 0;  // the members close with the broadcast, once no call uses it any more
}

VEXANET_API VEXANET_TalkBroadcastAddnew(VEXANET_HANDLE handle, VEXANET_HANDLE server,
                                        VEXANET_HANDLE* talk) {
  if (!handle || !server || !talk) return vx::ERR_PARAM;
  // Refuses a bad handle before a talk is opened on the device. AddMember looks the handle up
  // again, because the broadcast may be closed while the talk is opening.
  if (!Broadcasts().Find(handle)) return vx::ERR_POINTER;
  return vx::api::Servers().Call(server, [&](CNetServer& s) {
    return Guarded([&] {
      std::shared_ptr<CTalk> opened;
      const int result = TalkOpenOnServer(s, false, false, &opened);
      if (result != 0) return result;
      return AddMember(handle, std::move(opened), talk);
    });
  });
}

VEXANET_API VEXANET_TalkBroadcastAddnewEx(VEXANET_HANDLE handle, const char* host,
                                          uint16_t port, const char* user, const char* password,
                                          VEXANET_HANDLE* talk) {
  if (!handle || !host || !talk) return vx::ERR_PARAM;
  // The same early check as above, here sparing a whole connection to the named host.
  if (!Broadcasts().Find(handle)) return vx::ERR_POINTER;
  return Guarded([&] {
    std::shared_ptr<CTalk> opened;
    const int result = TalkOpenByName(host, port, user, password, false, false, &opened);
    if (result != 0) return result;
    return AddMember(handle, std::move(opened), talk);
  });
}

VEXANET_API VEXANET_TalkBroadcastSendData(VEXANET_HANDLE handle, const void* pcm, int length) {
  if (length < 0 || (!pcm && length > 0)) return vx::ERR_PARAM;
  return Broadcasts().Call(handle, [&](Broadcast& b) {
    return b.talk.SendData(static_cast<const vx::u8*>(pcm), static_cast<vx::u32>(length));
  });
}

VEXANET_API VEXANET_TalkBroadcastDelete(VEXANET_HANDLE handle, VEXANET_HANDLE talk) {
  if (!talk) return vx::ERR_PARAM;
  return Broadcasts().Call(handle, [&](Broadcast& b) {
    // Taken before the lookup, so of two deletes of the same member in this broadcast the second
    // finds the handle gone and returns its error.
    std::lock_guard<std::mutex> guard(b.lock);
    auto member = Members().Find(talk);
    if (!member) return member.error;
    if (member->broadcast != handle) return 0;  // another broadcast's member: ignored
    // The handle goes first, so no new call can reach the talk through it. The entry found above
    // stays alive in this scope, which keeps member->talk readable for the last line.
    Members().Remove(talk);
    std::erase(b.members, talk);
    return b.talk.Delete(member->talk);
  });
}

VEXANET_API VEXANET_TalkBroadcastListen(VEXANET_HANDLE handle, VEXANET_HANDLE talk) {
  if (!talk) return vx::ERR_PARAM;
  return Broadcasts().Call(handle, [&](Broadcast& b) {
    auto member = Members().Find(talk);
    if (!member) return member.error;
    // A member of another broadcast is passed on as null, whereas deleting one leaves the
    // broadcast untouched.
    return b.talk.Listen(member->broadcast == handle ? member->talk : nullptr);
  });
}

}  // extern "C"
