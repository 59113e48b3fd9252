// The reading side of CAsfFile: check and repair of parts, frames out of packets, seeking
// through the Simple Index.
#include <cstdlib>
#include <cstring>

#include "asf_file.h"
#include "vx/trace.h"

namespace vx {

// What a repair's walk over a part's packets found.
struct RepairScan {
  u32 good = 0;             // whole packets from the start, up to the first damaged one
  u32 payloads[128] = {};   // payloads a stream number
  u32 largest_time = 0;     // presentation time, ms
  CIndexBuffer index{6200, 6144};  // the key video frames found whole
  u32 open_object = 0xFFFFFFFFu;   // packet of a key video object still unfinished at the end
};

namespace {

constexpr u32 kDataHeadSize = sizeof(AsfDataObjectHead);

// Frees its block on whichever path a function returns, so data must come from malloc or calloc.
struct HeapBuffer {
  u8* data = nullptr;
  ~HeapBuffer() { std::free(data); }
};

// A short read counts as failure: a caller that gets true has the whole buffer filled.
bool ReadAt(File& file, i64 offset, void* buffer, std::size_t length) {
  return file.Seek(offset) == offset && file.Read(buffer, length) == i64(length);
}

bool WriteAt(File& file, i64 offset, const void* data, std::size_t length) {
  return file.Seek(offset) == offset && file.Write(data, length);
}

u32 ClampU32(u64 v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(v); }

// The whole Header Object into memory, parsed. False when it is not one, does not fit the file
// or is larger than the reader takes.
bool LoadHeader(File& file, HeapBuffer& buffer, u32& size, AsfHeaderInfo& info) {
  // The fixed head is read first to learn the full size, and that size is checked against both the
  // limit and the file before memory is taken for it. A damaged size field therefore cannot cause
  // a huge allocation.
  AsfHeaderObject head;
  if (!ReadAt(file, 0, &head, sizeof head) || !(head.head.id == kAsfHeaderObject)) return false;
  i64 file_size = file.Size();
  if (head.head.size < sizeof head || head.head.size > kAsfMaxHeaderSize ||
      file_size < 0 || head.head.size > u64(file_size))
    return false;
  size = u32(head.head.size);
  std::free(buffer.data);
  buffer.data = static_cast<u8*>(std::malloc(size));
  return buffer.data && ReadAt(file, 0, buffer.data, size) &&
         ParseAsfHeader(buffer.data, size, info);
}

// Fixed-size packets of a size the reader takes.
bool PacketSizeUsable(const AsfFileProperties& p) {
  // Packet n is found by multiplying n by the packet size, which works only when the smallest and
  // largest sizes agree. Zero is refused because the packet counts are made by dividing by this
  // size.
  return p.min_packet_size != 0 && p.min_packet_size == p.max_packet_size &&
         p.min_packet_size <= kAsfMaxPacketSize;
}

using AddIndexEntryFn = bool (*)(CIndexBuffer& index, u32 packet_number, u16 packet_count);

// Walks packets `first` up to `present` until a damaged one; a packet is taken whole or not at
// all.
int ScanPackets(File& file, const AsfHeaderInfo& info, u64 data_start, u32 packet_size,
                u32 first, u32 present, AddIndexEntryFn add_index_entry, RepairScan& scan) {
  HeapBuffer packet;
  packet.data = static_cast<u8*>(std::malloc(packet_size));
  if (!packet.data) return kMediaNoMemory;
  bool any_payload = false;
  // The key video object being added up.
  bool active = false;
  u32 object_packet = 0, object_pieces = 0, object_bytes = 0, object_size = 0;
  // A walk that starts late and stops at once must report the packets before it as still good, so
  // the count starts at first and not at 0.
  scan.good = first;
  for (u32 n = first; n < present; ++n) {
    if (!ReadAt(file, i64(data_start + u64(n) * packet_size), packet.data, packet_size))
      return kMediaFailed;
    AsfPacketInfo info_packet;
    if (!ParseAsfPacket(packet.data, packet_size, info_packet)) break;
    // Payload heads are gathered here before any of them is counted. A packet that turns out
    // damaged at its last payload thus leaves no trace in the counts, times or index. The payload
    // count is a 6-bit field, at most 63, so 64 places are enough.
    AsfPayload list[64];
    u32 count = 0;
    bool damaged = false;
    u32 pos = info_packet.payload_start;
    for (u32 i = 0; i < info_packet.payload_count; ++i) {
      if (!ParseAsfPayload(packet.data, info_packet, pos, list[count])) {
        damaged = true;
        break;
      }
      pos = list[count++].next;
    }
    if (damaged) break;
    for (u32 i = 0; i < count; ++i) {
      const AsfPayload& p = list[i];
      ++scan.payloads[p.stream];
      if (!any_payload || p.presentation_time > scan.largest_time) scan.largest_time = p.presentation_time;
      any_payload = true;
      if (info.has_video && p.stream == info.video_stream && p.key) {
        // A key object is added up from its piece at offset 0. One of 20000 bytes in pieces of
        // 7900, 7900 and 4200 must show the offsets 0, 7900 and 15800; when the sum reaches 20000
        // it gets one index entry, with the packet of its first piece and the count 3.
        if (p.object_offset == 0) {
          active = true;
          object_packet = n;
          object_pieces = 0;
          object_bytes = 0;
          object_size = p.object_size;
        }
        if (active && p.object_offset == object_bytes && p.object_size == object_size) {
          ++object_pieces;
          object_bytes += p.length;
          if (object_bytes == object_size) {
            add_index_entry(scan.index, object_packet,
                            u16(object_pieces > 0xFFFF ? 0xFFFF : object_pieces));
            active = false;
          }
        } else {
          active = false;
        }
      } else {
        // The pieces must follow each other directly: an audio payload or a non-key one in between
        // ends the adding up, and the object gets no index entry.
        active = false;
      }
    }
    scan.good = n + 1;
  }
  // Lets a later walk over a growing part go back to the packet where this object began, since its
  // first pieces are needed to find it whole.
  scan.open_object = active ? object_packet : 0xFFFFFFFFu;
  return 0;
}

// The header again into `rebuilt` (header_size bytes, zeroed): its objects in order with the
// new File Properties, without the streams that had no payload, one Padding Object filling it
// to its old size.
void RebuildHeader(const u8* header, u32 header_size, const AsfHeaderInfo& info,
                   const u32 (&payloads)[128], const AsfFileProperties& props, u8* rebuilt) {
  // Child sizes are used unchecked because ParseAsfHeader has already walked the same bytes and
  // bounded them. The output cannot outgrow the input either: out advances by no more than pos
  // does.
  AsfHeaderObject head = info.head;
  u32 out = sizeof head;
  u32 written = 0;
  u32 pos = sizeof head;
  for (u32 i = 0; i < info.head.object_count; ++i) {
    AsfObjectHead child;
    std::memcpy(&child, header + pos, sizeof child);
    const u32 child_size = u32(child.size);
    // Old padding is left out here, so that the space it took and the space of dropped streams end
    // up in the single new Padding Object.
    bool keep = !(child.id == kAsfPadding);
    if (child.id == kAsfStreamProperties) {
      AsfStreamProperties sp;
      std::memcpy(&sp, header + pos, sizeof sp);
      keep = payloads[sp.flags & 0x7F] != 0;
    }
    if (keep) {
      std::memcpy(rebuilt + out, header + pos, child_size);
      if (child.id == kAsfFileProperties) std::memcpy(rebuilt + out, &props, sizeof props);
      out += child_size;
      ++written;
    }
    pos += child_size;
  }
  // The header must keep its size, as the Data Object follows right behind it. If 4096 bytes hold
  // 3000 bytes of kept objects, the padding object is 1096 bytes long, its own head included. A
  // remainder smaller than an object head cannot be expressed as padding and takes the other
  // branch.
  const u32 rest = header_size - out;
  if (rest == 0 || rest >= sizeof(AsfObjectHead)) {
    if (rest) {
      AsfObjectHead padding{kAsfPadding, rest};
      std::memcpy(rebuilt + out, &padding, sizeof padding);
      ++written;
    }
    head.object_count = written;
    std::memcpy(rebuilt, &head, sizeof head);
  } else {
    // No room for a Padding Object: every object stays, the properties replaced in place.
    std::memcpy(rebuilt, header, header_size);
    for (u32 p = sizeof head, i = 0; i < info.head.object_count; ++i) {
      AsfObjectHead child;
      std::memcpy(&child, header + p, sizeof child);
      if (child.id == kAsfFileProperties) std::memcpy(rebuilt + p, &props, sizeof props);
      p += u32(child.size);
    }
  }
}

}  // namespace

// Walks the child objects once and copies out the fields the reader uses; objects of other kinds
// are stepped over by their size. On false, out may already hold part of the header, so a caller
// must not use it.
bool ParseAsfHeader(const u8* buffer, u32 size, AsfHeaderInfo& out) {
  out = AsfHeaderInfo{};
  if (!buffer || size < sizeof(AsfHeaderObject)) return false;
  std::memcpy(&out.head, buffer, sizeof out.head);
  if (!(out.head.head.id == kAsfHeaderObject)) return false;
  u32 pos = sizeof(AsfHeaderObject);
  for (u32 i = 0; i < out.head.object_count; ++i) {
    AsfObjectHead child;
    // pos never passes size, so the subtraction cannot wrap. Since a child is at least as long as
    // its head, the walk moves forward on each turn and ends within the buffer, even when
    // object_count claims far more objects than there are.
    if (size - pos < sizeof child) return false;
    std::memcpy(&child, buffer + pos, sizeof child);
    // The size is a 64-bit field, compared in full before it is cut to 32 bits below.
    if (child.size < sizeof child || child.size > size - pos) return false;
    const u8* object = buffer + pos;
    const u32 object_size = u32(child.size);
    if (child.id == kAsfFileProperties) {
      if (object_size < sizeof(AsfFileProperties)) return false;
      std::memcpy(&out.properties, object, sizeof out.properties);
      out.has_properties = true;
    } else if (child.id == kAsfStreamProperties) {
      AsfStreamProperties props;
      if (object_size < sizeof props) return false;
      std::memcpy(&props, object, sizeof props);
      if (props.type_data_length > object_size - sizeof props) return false;
      const u8* type_data = object + sizeof props;
      const u8 stream = u8(props.flags & 0x7F);
      // The first video stream and the first audio stream are taken; later ones of the same kind
      // are ignored, and their payloads are then passed over in ReadFrame.
      if (props.stream_type == kAsfVideoMedia && !out.has_video) {
        if (props.type_data_length < sizeof(AsfVideoTypeData) + sizeof(BitmapInfoHeader))
          return false;
        std::memcpy(&out.video_type, type_data, sizeof out.video_type);
        std::memcpy(&out.bitmap, type_data + sizeof out.video_type, sizeof out.bitmap);
        out.has_video = true;
        out.video_stream = stream;
      } else if (props.stream_type == kAsfAudioMedia && !out.has_audio) {
        if (props.type_data_length < sizeof(WaveFormat)) return false;
        std::memcpy(&out.wave, type_data, sizeof out.wave);
        out.has_audio = true;
        out.audio_stream = stream;
      }
    }
    pos += object_size;
  }
  if (!out.has_properties) return false;
  // Payloads are told apart by stream number alone, so video and audio under one number could not
  // be separated.
  return !(out.has_video && out.has_audio && out.video_stream == out.audio_stream);
}

// ---- check and repair ----

int CAsfFile::CheckFile(const char* name, u32* length, u32* first, u32* last, u32* duration) {
  // A part closed in order is accepted from its header and index without reading its packets.
  // Anything else goes through Repair, which walks them. Either way the results are a length in
  // bytes and times in ms that start at 0, and each output pointer may be null.
  if (!name) return kMediaFailed;
  AsfHeaderInfo info;
  u64 file_size = 0;
  bool good = false;
  bool being_written = false;
  {
    // This handle lives in its own block so that it is closed before Repair opens the file again
    // with no sharing; an open handle here would stand in the way of that.
    File file;
    const FileError opened =
        file.Open(name, File::kRead, File::kShareRead, File::Disposition::OpenExisting);
    if (opened == FileError::Sharing) {
      // Another writer holds it: it is read as it grows, never repaired.
      if (file.OpenBesideWriter(name) != FileError::Ok || !file.HeldByWriter()) return kMediaFailed;
      being_written = true;
    } else if (opened != FileError::Ok) {
      return kMediaFailed;
    }
    HeapBuffer header;
    u32 header_size = 0;
    if (!LoadHeader(file, header, header_size, info)) return kMediaFailed;
    AsfDataObjectHead data;
    if (!ReadAt(file, header_size, &data, sizeof data) || !(data.head.id == kAsfDataObject))
      return kMediaFailed;
    file_size = u64(file.Size());
    const u64 data_end = u64(header_size) + data.head.size;
    // Closed whole: the index its header claims lies whole after the data.
    AsfSimpleIndexHead index;
    // The test of data.head.size against the file size comes before data_end is used, because a
    // wild 64-bit size could wrap that sum. An index without entries is not accepted, so a part
    // closed without a key frame is walked by Repair at each check.
    good = !being_written && (info.properties.flags & kAsfFlagSeekable) && data.head.size <= file_size &&
           file_size >= data_end + sizeof index && ReadAt(file, i64(data_end), &index, sizeof index) &&
           index.head.id == kAsfSimpleIndex && index.entry_count != 0 &&
           index.head.size == sizeof index + u64(index.entry_count) * sizeof(AsfSimpleIndexEntry) &&
           index.head.size <= file_size - data_end;
  }
  // Forgets what an earlier check remembered, since the part may have been closed or repaired
  // since. Repair enters it anew if it still has to be read as it is. An open part keeps its own
  // shared reference.
  unrepaired_.erase(name);
  u32 ms = 0;
  if (good) {
    // Durations in the header count units of 100 ns: 50000000 becomes 5000 ms.
    ms = ClampU32(info.properties.send_duration / 10000);
  } else {
    int r = Repair(name, being_written, info, &file_size, &ms);
    if (r != 0) return r;
  }
  if (length) *length = ClampU32(file_size);
  if (first) *first = 0;
  if (last) *last = ms;
  if (duration) *duration = ms;
  return 0;
}

// Finds the packets that are whole, then either writes a data head, index and header to match them
// or, when the file may not be changed, keeps the findings in unrepaired_ for OpenPart. Returns 0
// on success and fills both outputs only then.
int CAsfFile::Repair(const char* name, bool being_written, AsfHeaderInfo& info, u64* file_size,
                     u32* duration_ms) {
  if (!PacketSizeUsable(info.properties)) return kMediaFailed;
  // Exclusive: no reader or writer meets the file half repaired. A file this process may not
  // write (read-only media, another user's) or another writer holds is read as it is.
  File file;
  bool read_only = being_written;
  const FileError opened =
      being_written ? file.OpenBesideWriter(name)
                    : file.Open(name, File::kReadWrite, File::kShareNone, File::Disposition::OpenExisting);
  if (opened == FileError::Access && !being_written) {
    if (file.Open(name, File::kRead, File::kShareRead, File::Disposition::OpenExisting) !=
        FileError::Ok)
      return kMediaFailed;
    read_only = true;
  } else if (opened != FileError::Ok) {
    return kMediaFailed;
  }
  HeapBuffer header;
  u32 header_size = 0;
  // The header is loaded again under the new handle: the file was closed since CheckFile read it,
  // and a writer may have changed it in between.
  if (!LoadHeader(file, header, header_size, info) || !PacketSizeUsable(info.properties))
    return kMediaFailed;
  const u32 packet_size = info.properties.min_packet_size;
  AsfDataObjectHead data;
  if (!ReadAt(file, header_size, &data, sizeof data) || !(data.head.id == kAsfDataObject))
    return kMediaFailed;
  const i64 size = file.Size();
  const u64 data_start = u64(header_size) + kDataHeadSize;
  if (size < 0 || u64(size) < data_start) return kMediaFailed;
  // A data object closed with its size ends there (what follows is a cut-off index); one left
  // at its opening size runs to the end of the file.
  const u64 data_end = u64(header_size) + data.head.size;
  const u64 scan_end = data.head.size > kDataHeadSize && data_end <= u64(size) ? data_end : u64(size);

  RepairScan scan;
  // The division drops a partial packet at the end. With a 4096-byte header, a 50-byte data head
  // and 8000-byte packets, a file of 28646 bytes has 24500 bytes of data and so 3 packets, with
  // 500 bytes left over.
  const u32 present = ClampU32((scan_end - data_start) / packet_size);
  if (int r = ScanPackets(file, info, data_start, packet_size, 0, present, AddIndexEntry, scan); r != 0)
    return r;
  const u32 good = scan.good;
  // Only a cut-off tail is cut: more than one packet behind the last good one is damage in the
  // middle, and the recording after it stays as it is. A file being written may end in a packet
  // on its way.
  const u64 good_end = data_start + u64(good) * packet_size;
  // In a file of 3 packets and 500 bytes more, a good count of 3 leaves 500 bytes to cut, which is
  // allowed. If packet 2, counted from 0, is damaged, 8500 bytes remain behind the last good one;
  // that is more than one packet of 8000, and the repair is refused.
  if (!being_written && scan_end - good_end > packet_size) {
    VX_TRACE("asf: %s: packet %u of %u damaged at byte %llu, within the recording: not repaired\n",
             name, good, present, static_cast<unsigned long long>(good_end));
    return kMediaFailed;
  }
  if (!being_written && good < present)
    VX_TRACE("asf: %s: the tail from byte %llu cut (packet %u of %u damaged or cut off)\n", name,
             static_cast<unsigned long long>(good_end), good, present);
  // From here on nothing is written for such a file. The entry is found again by name, so OpenPart
  // must be given the same name string that was checked.
  if (read_only) {
    auto part = std::make_shared<UnrepairedPart>();
    part->growing = being_written;
    TakeScan(*part, scan);
    unrepaired_[name] = std::move(part);
    *file_size = u64(size);
    *duration_ms = unrepaired_[name]->span;
    return 0;
  }
  // The order of writes is data head, index, then header. The seekable flag goes in with the
  // header, so a file that lacked it and whose repair stops halfway is still sent to Repair by the
  // next CheckFile.
  data.total_packets = good;
  data.head.size = kDataHeadSize + u64(good) * packet_size;
  if (!WriteAt(file, header_size, &data, sizeof data)) return kMediaFailed;
  AsfFileProperties props = info.properties;
  u64 final_size = u64(size);
  // Without a whole key frame there is nothing to seek by. Then the data head written above is the
  // only change, and the duration reported is the one the old header gives.
  if (!scan.index.Empty()) {
    const u64 index_offset = good_end;
    if (!WriteAt(file, i64(index_offset), scan.index.Data(), scan.index.Used())) return kMediaFailed;
    final_size = index_offset + scan.index.Used();
    file.SetEnd();  // what was left of the cut-off packet goes
    // The same values a closed recording has: from the largest presentation time.
    const u32 span = scan.largest_time > kAsfPreroll ? scan.largest_time - kAsfPreroll : 0;
    // play_duration includes the preroll and send_duration does not; CheckFile later takes the
    // length of the part from send_duration.
    props.flags = kAsfFlagSeekable;
    props.data_packets = good;
    props.preroll = kAsfPreroll;
    props.play_duration = u64(scan.largest_time) * 10000;
    props.send_duration = u64(span) * 10000;
    // Both from the size the file had before the repair, as a repaired recording reads.
    props.max_bitrate = span ? ClampU32(u64(size) / span * 8000) : 0;
    props.file_size = u64(size);

    HeapBuffer rebuilt;
    // Zeroed memory matters: RebuildHeader writes just the head of the Padding Object and leaves
    // its body as it finds it.
    rebuilt.data = static_cast<u8*>(std::calloc(1, header_size));
    if (!rebuilt.data) return kMediaNoMemory;
    RebuildHeader(header.data, header_size, info, scan.payloads, props, rebuilt.data);
    if (!WriteAt(file, 0, rebuilt.data, header_size)) return kMediaFailed;
  }
  *file_size = final_size;
  *duration_ms = ClampU32(props.send_duration / 10000);
  return 0;
}

// Adds one walk to what is known of the part. Repair calls it with a fresh part, GrowOpenPart with
// one that already has entries, which is why the index is appended to while the packet count is
// replaced.
void CAsfFile::TakeScan(UnrepairedPart& part, const RepairScan& scan) {
  part.packets = scan.good;
  // If a key object began in packet 40 and was unfinished after 43 good packets, the next walk
  // starts at 40 and adds it up from its first piece. With no such object the marker is the
  // largest u32, and the walk goes on at 43.
  part.rescan_from = scan.open_object < scan.good ? scan.open_object : scan.good;
  if (!scan.index.Empty()) {
    AsfSimpleIndexHead head;
    std::memcpy(&head, scan.index.Data(), sizeof head);
    const std::size_t had = part.index.size();
    part.index.resize(had + head.entry_count);
    std::memcpy(part.index.data() + had, scan.index.Data() + sizeof head,
                head.entry_count * sizeof(AsfSimpleIndexEntry));
  }
  // A later walk covers only the end of the part, so its largest time may be below the one already
  // known; the span must not shrink.
  if (scan.largest_time > part.largest_time) part.largest_time = scan.largest_time;
  part.span = part.largest_time > kAsfPreroll ? part.largest_time - kAsfPreroll : 0;
}

// Called by LoadPacket when a packet past the known count is asked for. It walks the new packets
// with the handle already open and updates the count, the index and the part's length together, so
// that reading and seeking see the same end.
bool CAsfFile::GrowOpenPart() {
  if (!open_unrepaired_ || !open_unrepaired_->growing || !file_.IsOpen()) return false;
  UnrepairedPart& part = *open_unrepaired_;
  // Asked before the size is taken: what a writer that has let go left is all there will be.
  const bool held = file_.HeldByWriter();
  AsfDataObjectHead data;
  const i64 size = file_.Size();
  const u64 data_start = u64(header_size_) + kDataHeadSize;
  if (size < 0 || !ReadAt(file_, header_size_, &data, sizeof data) || !(data.head.id == kAsfDataObject))
    return false;
  // Closed meanwhile: its data object ends at its size, the index follows.
  const u64 data_end = u64(header_size_) + data.head.size;
  const u64 scan_end = data.head.size > kDataHeadSize && data_end <= u64(size) ? data_end : u64(size);
  const u32 present = scan_end > data_start ? ClampU32((scan_end - data_start) / packet_size_) : 0;
  bool grew = false;
  if (present > part.packets) {
    RepairScan scan;
    // A packet the writer has not finished stops the walk like a damaged one. It is not counted,
    // and the next call tries it again. The walk may start before the known packets, so its result
    // is taken only if it got beyond them.
    if (ScanPackets(file_, info_, data_start, packet_size_, part.rescan_from, present,
                    AddIndexEntry, scan) == 0 &&
        scan.good > part.packets) {
      TakeScan(part, scan);
      packet_count_ = part.packets;
      ExtendCurrentPart(ClampU32(u64(size)), part.span, part.span);
      grew = true;
    }
  }
  // Once this is false ReadFrame no longer waits at the end of the part but goes on to the next
  // one. The packets left by the writer have been looked for above by then.
  if (!held) part.growing = false;
  return grew;
}

// ---- reading ----

bool CAsfFile::EnsureReadBuffers() {
  // Parts may differ in packet size; the buffer grows when a larger one comes and is otherwise
  // kept. Its contents need not survive, as OpenPart loads a packet afterwards.
  if (read_capacity_ < packet_size_) {
    std::free(read_packet_);
    read_packet_ = static_cast<u8*>(std::malloc(packet_size_));
    read_capacity_ = read_packet_ ? packet_size_ : 0;
    if (!read_packet_) return false;
  }
  // 65536 bytes hold the largest audio object ReadFrame lets through, 65535 bytes, so this buffer
  // never has to grow.
  if (!audio_buffer_) audio_buffer_ = static_cast<u8*>(std::malloc(0x10000));
  return audio_buffer_ != nullptr;
}

// Makes another part current and loads its first packet. The old file is closed before the new one
// is tried, so after a failure no part is open and the read and seek calls fail until an OpenPart
// succeeds.
int CAsfFile::OpenPart(u32 index) {
  if (i64(index) >= parts_.GetCount()) return kMediaBadArgument;
  // Kept for the comparison below. info_ is replaced only after a part's header has loaded, so a
  // part that failed to open does not count as the previous format.
  const AsfHeaderInfo previous = info_;
  CHeapString name;
  names_.GetNameAt(name, i32(index));
  file_.Close();
  packet_loaded_ = false;
  has_video_ = has_audio_ = 0;
  if (!name.GetData()) return kMediaFailed;
  const auto unrepaired = unrepaired_.find(name.GetData());
  open_unrepaired_ = unrepaired != unrepaired_.end() ? unrepaired->second : nullptr;
  // A part whose writer still holds it would be refused by the normal open, which does not share
  // with a writer.
  const FileError opened =
      open_unrepaired_ && open_unrepaired_->growing
          ? file_.OpenBesideWriter(name.GetData())
          : file_.Open(name.GetData(), File::kRead, File::kShareRead, File::Disposition::OpenExisting);
  if (opened != FileError::Ok) return kMediaFailed;
  HeapBuffer header;
  u32 header_size = 0;
  AsfHeaderInfo info;
  AsfDataObjectHead data;
  if (!LoadHeader(file_, header, header_size, info) || !PacketSizeUsable(info.properties) ||
      !ReadAt(file_, header_size, &data, sizeof data) || !(data.head.id == kAsfDataObject)) {
    file_.Close();
    return kMediaFailed;
  }
  info_ = info;
  has_video_ = info.has_video;
  has_audio_ = info.has_audio;
  // The first part has nothing before it to differ from and never raises the flag. For later ones
  // a change of picture size, codec, sample rate, channels or audio format does.
  format_changed_ =
      index != 0 && (info.bitmap.width != previous.bitmap.width ||
                     info.bitmap.height != previous.bitmap.height ||
                     info.bitmap.compression != previous.bitmap.compression ||
                     info.wave.sample_rate != previous.wave.sample_rate ||
                     info.wave.channels != previous.wave.channels ||
                     info.wave.format_tag != previous.wave.format_tag);
  header_size_ = header_size;
  packet_size_ = info.properties.min_packet_size;
  preroll_ = info.properties.preroll > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(info.properties.preroll);
  const u64 data_start = u64(header_size) + kDataHeadSize;
  const u64 size = u64(file_.Size());
  data_end_ = u64(header_size) + data.head.size;
  u64 end = data_end_ < size ? data_end_ : size;
  packet_count_ = end > data_start ? ClampU32((end - data_start) / packet_size_) : 0;
  if (open_unrepaired_) {
    // Its header is the one written at its start: the packets found whole count, at the
    // preroll every recording of this writer has.
    packet_count_ = open_unrepaired_->packets;
    preroll_ = kAsfPreroll;
  }
  current_part_ = index;
  format_reported_ = false;
  if (!EnsureReadBuffers()) {
    file_.Close();
    return kMediaNoMemory;
  }
  next_packet_ = 0;
  offset_after_frame_ = data_start;
  // The result is ignored on purpose: a part without packets still opens, and ReadFrame finds no
  // packet loaded and deals with the end of the part itself.
  ReadPacketHeader();
  return 0;
}

// Puts the reader at the first payload of packet number. The loaded flag is cleared first and set
// last, so a failed read never leaves a half-filled buffer in use; next_packet_ then stays as it
// was.
bool CAsfFile::LoadPacket(u32 number) {
  packet_loaded_ = false;
  // A number past the known end gives a growing part one chance to have more packets. The count is
  // compared again afterwards, as the part may have grown by less than was asked for.
  if (number >= packet_count_ && !(GrowOpenPart() && number < packet_count_)) return false;
  const i64 offset = i64(header_size_) + kDataHeadSize + i64(number) * packet_size_;
  if (!ReadAt(file_, offset, read_packet_, packet_size_) ||
      !ParseAsfPacket(read_packet_, packet_size_, read_info_))
    return false;
  packet_loaded_ = true;
  packet_number_ = number;
  next_packet_ = number + 1;
  payload_index_ = 0;
  cursor_ = read_info_.payload_start;
  return true;
}

bool CAsfFile::ReadPacketHeader() {
  if (!file_.IsOpen()) return false;
  return LoadPacket(next_packet_);
}

void CAsfFile::NoteDroppedObject(const char* stream, const AsfPayload& payload) {
  ++dropped_objects_;
  VX_TRACE("asf: %s object %u dropped, a piece missing before byte %lld of part %u (%u so far)\n",
           stream, payload.object_number,
           static_cast<long long>(header_size_ + kDataHeadSize +
                                  u64(packet_number_) * packet_size_ + payload.start),
           current_part_, dropped_objects_);
}

// Times below the preroll become 0 instead of wrapping around to a huge unsigned value.
u32 CAsfFile::PlayTimeOf(u32 presentation_time) const {
  u32 t = ToPlayTime(presentation_time);
  return t > preroll_ ? t - preroll_ : 0;
}

// Collects payloads until one video object, one audio object or a pair of them is whole. Video is
// put together directly in the caller's block, audio in audio_buffer_, and finish joins the two.
// The packet, payload index and cursor stay in members, so the next call goes on where this one
// stopped.
int CAsfFile::ReadFrame(FrameBlock* block) {
  if (!block || !file_.IsOpen()) return kMediaFailed;
  // A change the part brought was up for its first frame; it ends with the next.
  if (format_reported_) format_changed_ = 0;
  format_reported_ = false;
  block->head = FrameHead{};
  u32 video_size = 0, video_read = 0, audio_size = 0, audio_read = 0, timestamp = 0;
  bool in_video = false, video_done = false, in_audio = false, audio_done = false;
  auto stamp = [&](u32 presentation_time) {
    return presentation_time > preroll_ ? presentation_time - preroll_ : 0;
  };
  // Video fills the block from 0 and audio follows at v. With 20000 bytes of video and 640 of
  // audio, the audio starts at offset 20000. An object still incomplete gets the length 0,
  // whatever has been copied of it.
  auto finish = [&]() -> int {
    const u32 v = video_done ? video_size : 0;
    block->head.video_length = i32(v);
    if (!video_done) block->head.key_frame = 0;
    block->head.audio_length = u16(audio_done ? audio_size : 0);
    block->head.timestamp = timestamp;
    block->head.width = u16(info_.bitmap.width);
    // A bitmap height is negative when the rows are stored top down; the frame head takes it
    // without the sign.
    block->head.height = u16(info_.bitmap.height < 0 ? -info_.bitmap.height : info_.bitmap.height);
    block->head.codec = 0;
    if (audio_done) {
      if (!GrowFrameBlock(*block, v + audio_size, v)) return kMediaNoMemory;
      std::memcpy(block->data + v, audio_buffer_, audio_size);
    }
    format_reported_ = format_changed_ != 0;
    if (packet_loaded_)
      offset_after_frame_ =
          u64(header_size_) + kDataHeadSize + u64(packet_number_) * packet_size_ + cursor_;
    return 0;
  };
  // Where this frame begins: a part being written may end inside it for now.
  const bool start_loaded = packet_loaded_;
  const u32 start_packet = packet_number_, start_next = next_packet_;
  const u32 start_index = payload_index_, start_cursor = cursor_;
  for (;;) {
    if (!packet_loaded_ || payload_index_ >= read_info_.payload_count) {
      if (ReadPacketHeader()) continue;
      // The part's data is used up: what is whole goes out first.
      if (video_done || audio_done) return finish();
      if (open_unrepaired_ && open_unrepaired_->growing) {
        // The rest of the frame is still to come: the next read starts it again.
        if (start_loaded && LoadPacket(start_packet)) {
          payload_index_ = start_index;
          cursor_ = start_cursor;
        } else {
          packet_loaded_ = false;
          next_packet_ = start_next;
        }
        return kMediaFailed;
      }
      if (OpenPart(current_part_ + 1) != 0) return kMediaFailed;
      // An object does not continue across parts: what was collected from the old one is
      // discarded, and the frame begins anew with the first payload of the new part.
      video_size = video_read = audio_size = audio_read = timestamp = 0;
      in_video = video_done = in_audio = audio_done = false;
      block->head = FrameHead{};
      continue;
    }
    AsfPayload p;
    if (!ParseAsfPayload(read_packet_, read_info_, cursor_, p)) return kMediaFailed;
    if (has_video_ && p.stream == info_.video_stream) {
      if (video_done) return finish();  // this payload begins the next frame
      if (p.object_offset == 0) {
        if (in_video) NoteDroppedObject("video", p);  // the last one ended short
        if (p.object_size > kMaxFrameBytes) return kMediaFailed;
        if (!GrowFrameBlock(*block, p.object_size + 5120, 0)) return kMediaNoMemory;
        in_video = true;
        video_size = p.object_size;
        video_read = 0;
        block->head.key_frame = p.key ? 1 : 0;
        // Notes the play time, part and byte offset of the key frame now being read, in the same
        // form SeekTime leaves after a seek.
        if (p.key)
          last_key_ = {PlayTimeOf(p.presentation_time), current_part_,
                       i64(header_size_) + kDataHeadSize + i64(packet_number_) * packet_size_ +
                           p.start};
      }
      // The offset must equal the bytes already copied and the size must not have changed.
      // Together with the bound in ParseAsfPayload, offset plus length within the object size,
      // this keeps the copy inside the room made for the object.
      if (in_video && p.object_offset == video_read && p.object_size == video_size) {
        std::memcpy(block->data + video_read, read_packet_ + p.data, p.length);
        video_read += p.length;
        if (video_read == video_size) {
          in_video = false;
          video_done = true;
          timestamp = stamp(p.presentation_time);
        }
      } else if (in_video) {
        in_video = false;  // a piece is missing: the object is dropped
        NoteDroppedObject("video", p);
      }
    } else if (has_audio_ && p.stream == info_.audio_stream) {
      if (audio_done) return finish();
      if (p.object_offset == 0) {
        if (in_audio) NoteDroppedObject("audio", p);
        // A frame head counts audio bytes in 16 bits: a larger object is refused, not cut.
        if (p.object_size > 0xFFFF) return kMediaFailed;
        in_audio = true;
        audio_size = p.object_size;
        audio_read = 0;
      }
      if (in_audio && p.object_offset == audio_read && p.object_size == audio_size) {
        std::memcpy(audio_buffer_ + audio_read, read_packet_ + p.data, p.length);
        audio_read += p.length;
        if (audio_read == audio_size) {
          in_audio = false;
          audio_done = true;
          // The video time wins. When audio is whole first while a video object is under way, this
          // stamp stands until the video is complete and replaces it; it remains only in a frame
          // without video.
          if (!video_done) timestamp = stamp(p.presentation_time);
        }
      } else if (in_audio) {
        in_audio = false;
        NoteDroppedObject("audio", p);
      }
    }
    cursor_ = p.next;
    ++payload_index_;
    // Audio goes out alone when no picture is being put together.
    if (audio_done && !video_done && !in_video) return finish();
    // A finished picture waits for audio if the part has an audio stream. In the order video,
    // audio, both leave as one frame; in the order video, video, the second picture's first
    // payload ends the wait and the first leaves without audio.
    if (video_done && (audio_done || !has_audio_)) return finish();
  }
}

// Loads the packet and looks for the first key video payload that begins an object. This moves the
// reader, so the position before the call is lost. A negative result means the packet could not be
// loaded; with payload_pos given, the cursor is also set on the payload found.
i64 CAsfFile::KeyFrameTimeInPacket(u32 number, u32* payload_pos) {
  if (!LoadPacket(number)) return -1;
  u32 pos = read_info_.payload_start;
  for (u32 i = 0; i < read_info_.payload_count; ++i) {
    AsfPayload p;
    if (!ParseAsfPayload(read_packet_, read_info_, pos, p)) break;
    if (has_video_ && p.stream == info_.video_stream && p.key && p.object_offset == 0) {
      if (payload_pos) {
        payload_index_ = i;
        cursor_ = pos;
        *payload_pos = pos;
      }
      return ToPlayTime(p.presentation_time);
    }
    pos = p.next;
  }
  // No key object begins here, which is not a failure: the value for time 0 is returned and
  // payload_pos stays untouched, by which SeekTime recognises the case.
  return ToPlayTime(0);
}

// Seeks in stages: choose the part, open it if it is not the current one, search its index for the
// entry, then load that packet and set the cursor. The index comes from memory for an unrepaired
// part and from the file behind the data otherwise.
int CAsfFile::SeekTime(u32 play_ms) {
  if (!file_.IsOpen()) return kMediaFailed;
  u32 part = 0;
  if (!ChoosePart(play_ms, part)) return kMediaBadArgument;
  if (part != current_part_ && OpenPart(part) != 0) return kMediaFailed;
  AsfSimpleIndexHead head;
  u32 count = 0;
  if (open_unrepaired_) {
    count = u32(open_unrepaired_->index.size());
  } else {
    if (!ReadAt(file_, i64(data_end_), &head, sizeof head) || !(head.head.id == kAsfSimpleIndex))
      return kMediaFailed;
    const u64 size = u64(file_.Size());
    // The count in the index head is not relied on beyond the end of the file: if it claims 1000
    // entries and the bytes that follow have room for 100, the search uses 100.
    const u64 room = size > data_end_ + sizeof head ? size - data_end_ - sizeof head : 0;
    count = head.entry_count;
    if (count > room / sizeof(AsfSimpleIndexEntry)) count = u32(room / sizeof(AsfSimpleIndexEntry));
  }
  if (count == 0) return kMediaFailed;
  auto entry_at = [&](u32 i, AsfSimpleIndexEntry& e) {
    if (open_unrepaired_) {
      e = open_unrepaired_->index[i];
      return true;
    }
    return ReadAt(file_, i64(data_end_ + sizeof head + u64(i) * sizeof e), &e, sizeof e);
  };
  // Entries give packet numbers but no times, so each probe reads a packet from the file to learn
  // its key frame's time. The preroll is taken off to make it comparable with play_ms.
  auto probe = [&](u32 i, i64& time) {
    AsfSimpleIndexEntry e;
    if (!entry_at(i, e)) return false;
    time = KeyFrameTimeInPacket(e.packet_number, nullptr);
    if (time < 0) return false;
    time = time > i64(preroll_) ? time - preroll_ : 0;
    return true;
  };
  const i64 found = FindKeyEntry(count, play_ms, probe);
  if (found < 0) return kMediaFailed;
  const u32 middle = u32(found);
  AsfSimpleIndexEntry e;
  if (!entry_at(middle, e)) return kMediaFailed;
  u32 pos = 0;
  // The probes have left some other packet loaded, perhaps, so the chosen one is loaded again,
  // this time with the cursor placed on its key payload.
  i64 key_time = KeyFrameTimeInPacket(e.packet_number, &pos);
  if (key_time < 0) return kMediaFailed;
  // 0 can stand for not found, because a packet begins with its own head and no payload head lies
  // at offset 0.
  if (pos == 0) {
    // No object begins with a key payload here: reading starts at the packet's first payload.
    payload_index_ = 0;
    cursor_ = read_info_.payload_start;
    pos = cursor_;
  }
  last_key_ = {key_time > i64(preroll_) ? u32(key_time - preroll_) : 0, current_part_,
               i64(header_size_) + kDataHeadSize + i64(packet_number_) * packet_size_ + pos};
  return 0;
}

// A stream the open part lacks is reported as zeros. After a failed OpenPart both flags are down
// and the whole format reads as zero.
int CAsfFile::GetAvFormat(AvFormat* out) {
  if (!out) return kMediaBadArgument;
  out->video_fourcc = has_video_ ? info_.bitmap.compression : 0;
  out->width = has_video_ ? u32(info_.bitmap.width) : 0;
  out->height = has_video_ ? u32(info_.bitmap.height) : 0;
  out->audio_format = has_audio_ ? info_.wave.format_tag : 0;
  out->audio_channels = has_audio_ ? info_.wave.channels : 0;
  out->audio_sample_rate = has_audio_ ? info_.wave.sample_rate : 0;
  return 0;
}

// Either pointer may be null. The offset is where reading goes on after the last frame, or the
// start of the data in a part just opened; beyond 4 GiB it stays at the largest u32.
int CAsfFile::GetFileName(char* name, u32* offset) {
  if (name) CopyPartName(name);
  if (offset) *offset = ClampU32(offset_after_frame_);
  return 0;
}

}  // namespace vx
