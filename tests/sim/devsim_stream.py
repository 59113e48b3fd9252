"""The stream side of the device simulator: live stream links over TCP, UDP and multicast.

Written from the protocol's tables (packet header, stream request, stream link head, stream
packet header, frame head), not from the client's headers.

A stream is cut from a clip: an H.264 elementary stream split at its access unit delimiters
(a unit holding an IDR slice is a key frame), an MPEG-4 one (.m4v) split at its video object
planes (an intra plane is a key frame), or a Motion JPEG stream split at its start of image
markers (every picture a key frame); frame n has timestamp 1000 + n x 40 ms.

devsim.py hands this module what belongs to streams: a TCP connection whose first packet is
0x8004, 0x8004 datagrams, and 0x8006 / 0x8005 from a command connection. Its steering
({"cmd": "stream", ...}) sets STREAM_DEFAULTS below.
"""
import os
import socket
import struct
import threading
import time

MAGIC = b"QVEX"
HEADER = struct.Struct("<4sIIII")          # magic, command, status, length, value
REQUEST = struct.Struct("<5I")             # login id, transport, stream, channel, client channel
LINK_HEAD = struct.Struct("<4sI")          # "QVEX", length of what follows
FRAGMENT = struct.Struct("<BBHI")          # first flag, channel, data length, fragment index
FRAME_HEAD = struct.Struct("<IiHHHBB")     # timestamp, video, audio, width, height, key, codec
FRAGMENT_SIZE = 1300
CMD_OPEN_STREAM, CMD_CLOSE_STREAM, CMD_OPEN_MULTICAST = 0x8004, 0x8005, 0x8006

STREAM_DEFAULTS = {
    "clip": None,            # path of the .h264, .m4v or .mjpeg clip
    "codec": 0,              # codec byte of every frame (255: none named)
    "width": 352, "height": 288,
    "size_change_at": None,  # from this frame on the frames say width+16 x height+16
    "pace_ms": 2,            # real time between frames sent
    "pace_clock": False,     # frames on a fixed schedule (frame n at start + n x pace_ms)
                             # rather than pace_ms after the previous one was sent
    "start_delay_ms": 200,   # real time before the first frame (the client sets its callbacks)
    "repeat": 1,             # times the clip is sent
    "answer_status": 0,      # status of the TCP answer
    "answer_payload": "",    # hex payload of the TCP answer (read and dropped by the client)
    "answer_mode": "answer",  # "answer", "hang", "wrong" (command 0x8005), "close", "half"
                              # (the header and half the payload, then silence), "dribble"
                              # (one byte every answer_byte_ms)
    "answer_byte_ms": 1000,
    "udp_answer_from": 1,    # the k-th UDP request (and every later one) starts the stream
    "fault": None,           # see send_frames
    "paused": [],            # channels whose streams send nothing until they leave the list
    "hold_at": None,         # the first pass puts its channel in "paused" at this frame
    "fault_at": 3,           # frame the fault hits
    "foreign_every": 0,      # UDP/multicast: every n-th packet also comes from foreign_address
    "foreign_address": "127.0.0.2",
    "multicast_if": None,    # address of the interface multicast leaves by (default: host)
    "group": "234.5.6.7",    # alone: the group and data port of the device's network block
    "data_port": 6100,
}


class LinkStats:
    """A link on a fixed schedule: frames sent, frames begun more than one interval after
    their slot, and (behind) the frames whose slot has come that are not sent yet."""

    def __init__(self, start, pace, frames):
        self.start, self.pace, self.frames = start, pace, frames
        self.sent = self.late = 0

    def behind(self, now):
        due = min(self.frames, int((now - self.start) / self.pace) + 1) if now >= self.start else 0
        return max(0, due - self.sent)


class StreamSide:
    def __init__(self, log, host):
        self.log = log
        self.host = host
        self.lock = threading.Lock()
        self.state = dict(STREAM_DEFAULTS)
        self.udp_requests = {}   # (peer, channel, stream) -> count
        self.udp_peer_of = {}    # (login id, channel, stream) -> the peer its sender serves
        self.senders = {}        # sender_key(...) -> stop event
        self.cut_clips = {}      # clip path -> ((mtime, size), frames)
        self.link_stats = {}     # (label, channel) -> LinkStats of the link sending now

    def set(self, order):
        with self.lock:
            for key, value in order.items():
                if key != "cmd":
                    self.state[key] = value

    def snapshot(self):
        with self.lock:
            return dict(self.state)

    # -- the clip -------------------------------------------------------------------------

    @staticmethod
    def cut_h264(data):
        starts = []
        i = data.find(b"\x00\x00\x01")
        while i >= 0:
            nal = data[i + 3] & 0x1F if i + 3 < len(data) else 0
            at = i - 1 if i > 0 and data[i - 1] == 0 else i
            starts.append((at, nal))
            i = data.find(b"\x00\x00\x01", i + 3)
        units, current, key = [], None, False
        for at, nal in starts:
            if nal == 9:  # access unit delimiter: a new frame
                if current is not None:
                    units.append((current, key))
                current, key = at, False
            elif nal == 5:
                key = True
        if current is not None:
            units.append((current, key))
        frames = []
        for n, (at, key) in enumerate(units):
            end = units[n + 1][0] if n + 1 < len(units) else len(data)
            frames.append((data[at:end], key))
        return frames

    @staticmethod
    def cut_mjpeg(data):
        frames, at = [], data.find(b"\xff\xd8")
        while at >= 0:
            end = data.find(b"\xff\xd9", at)
            if end < 0:
                break
            frames.append((data[at:end + 2], True))
            at = data.find(b"\xff\xd8", end + 2)
        return frames

    @staticmethod
    def cut_mpeg4(data):
        """Splits at the video object planes; the headers before the first go with it. An
        intra plane (coding type 0) is a key frame."""
        vop = b"\x00\x00\x01\xb6"
        starts, at = [], data.find(vop)
        while at >= 0:
            starts.append(at)
            at = data.find(vop, at + 4)
        frames = []
        for n, at in enumerate(starts):
            begin = 0 if n == 0 else at
            end = starts[n + 1] if n + 1 < len(starts) else len(data)
            key = at + 4 < len(data) and data[at + 4] >> 6 == 0
            frames.append((data[begin:end], key))
        return frames

    def frames(self, s):
        """The clip's frames, cut once per clip file and shared by every link that sends it
        (a long clip read once per link would hold it once per channel)."""
        clip = s["clip"]
        info = os.stat(clip)
        stamp = (info.st_mtime_ns, info.st_size)
        with self.lock:
            cached = self.cut_clips.get(clip)
        if cached and cached[0] == stamp:
            return cached[1]
        with open(clip, "rb") as f:
            data = f.read()
        cut = (self.cut_mjpeg if clip.endswith(".mjpeg")
               else self.cut_mpeg4 if clip.endswith(".m4v") else self.cut_h264)
        frames = cut(data)
        with self.lock:
            self.cut_clips[clip] = (stamp, frames)
        return frames

    # -- packets --------------------------------------------------------------------------

    @staticmethod
    def packet(channel, first, index, head, data):
        body = FRAGMENT.pack(1 if first else 0, channel, len(data), index) + head + data
        return LINK_HEAD.pack(MAGIC, len(body)) + body

    def frame_packets(self, s, n, frame, key, channel):
        """The packets of frame n, with the fault of that frame applied."""
        fault = s["fault"] if n == s["fault_at"] else None
        width, height = s["width"], s["height"]
        if s["size_change_at"] is not None and n >= s["size_change_at"]:
            width, height = width + 16, height + 16
        video = len(frame)
        if fault == "negative_video":
            video = -1
        elif fault == "oversize_video":
            video = (4 << 20) + 1
        head = FRAME_HEAD.pack(1000 + n * 40, video, 0, width, height, 1 if key else 0, s["codec"])
        count = max(1, (len(frame) + FRAGMENT_SIZE - 1) // FRAGMENT_SIZE)
        packets = []
        for i in range(count):
            data = frame[i * FRAGMENT_SIZE:(i + 1) * FRAGMENT_SIZE]
            packets.append(self.packet(channel, i == 0, i, head, data))
        if fault == "wrong_magic":
            packets[0] = b"QVEY" + packets[0][4:]
        elif fault == "length_1325":
            packets[0] = LINK_HEAD.pack(MAGIC, 1325) + packets[0][8:]
        elif fault == "lost_middle" and count >= 3:
            del packets[count // 2]
        elif fault == "beyond_frame":
            # One more fragment past the frame's end.
            packets.append(self.packet(channel, False, count, head, b"\x55" * 100))
        return packets, fault

    def stats(self):
        """What every link on a fixed schedule has done so far (see LinkStats), sorted by
        channel."""
        now = time.monotonic()
        with self.lock:
            links = sorted(self.link_stats.items(), key=lambda item: (item[0][1], item[0][0]))
            return [(channel, label, st.sent, st.late, st.behind(now))
                    for (label, channel), st in links]

    def send_frames(self, s, channel, stop, send, label):
        """Sends the clip by send(bytes); faults "close" and "stall" end the stream. Without a
        clip the link stays open and silent."""
        frames = self.frames(s) if s["clip"] else []
        if stop.wait(s["start_delay_ms"] / 1000.0):
            self.log("stream_stopped", via=label, frames=0)
            return
        next_at = time.monotonic()
        scheduled = bool(s["pace_ms"] and s["pace_clock"])
        stats = LinkStats(next_at, s["pace_ms"] / 1000.0, len(frames) * s["repeat"])
        if scheduled:
            with self.lock:
                self.link_stats[(label, channel)] = stats
        try:
            return self.send_scheduled(s, channel, stop, send, label, frames, next_at, stats)
        finally:
            with self.lock:
                if self.link_stats.get((label, channel)) is stats:
                    del self.link_stats[(label, channel)]

    def send_scheduled(self, s, channel, stop, send, label, frames, next_at, stats):
        sent = 0
        for rep in range(s["repeat"]):
            for n, (frame, key) in enumerate(frames):
                if stop.is_set():
                    self.log("stream_stopped", via=label, frames=sent)
                    return
                if rep == 0 and n == s["hold_at"]:
                    self.hold(channel)
                if channel in self.snapshot()["paused"]:
                    # Paused: the link stays open and silent, then goes on where it was.
                    self.log("stream_paused", via=label, channel=channel, frames=sent)
                    while channel in self.snapshot()["paused"]:
                        if stop.wait(0.01):
                            self.log("stream_stopped", via=label, frames=sent)
                            return
                    self.log("stream_resumed", via=label, channel=channel, frames=sent)
                packets, fault = self.frame_packets(s, n, frame, key, channel)
                if fault == "close":
                    self.log("stream_fault", fault=fault, frame=n)
                    return "close"
                if fault == "stall":
                    send(packets[0][:len(packets[0]) // 2])
                    self.log("stream_fault", fault=fault, frame=n)
                    stop.wait()
                    return
                if fault:
                    self.log("stream_fault", fault=fault, frame=n)
                # Late: begun more than one interval after its slot (next_at on a schedule).
                late = time.monotonic() - next_at > stats.pace
                for p in packets:
                    if not send(p):
                        self.log("stream_send_failed", via=label, frames=sent)
                        return
                sent += 1
                with self.lock:
                    stats.sent += 1
                    stats.late += late
                if s["pace_ms"] and s["pace_clock"]:
                    next_at += s["pace_ms"] / 1000.0
                    time.sleep(max(0.0, next_at - time.monotonic()))
                elif s["pace_ms"]:
                    time.sleep(s["pace_ms"] / 1000.0)
        self.log("stream_done", via=label, frames=sent)

    def hold(self, channel):
        with self.lock:
            if channel not in self.state["paused"]:
                self.state["paused"] = self.state["paused"] + [channel]

    @staticmethod
    def sender_key(login_id, transport, channel, stream):
        """A TCP or UDP link belongs to the login that asked for it: another login's close
        or request of the same channel leaves it be. A multicast group is one for all."""
        return (None if transport == 2 else login_id, transport, channel, stream)

    def register(self, key):
        stop = threading.Event()
        with self.lock:
            old = self.senders.get(key)
            if old:
                old.set()
            self.senders[key] = stop
        return stop

    def stop_sender(self, key):
        with self.lock:
            stop = self.senders.pop(key, None)
        if stop:
            stop.set()

    # -- TCP ------------------------------------------------------------------------------

    def serve_tcp(self, conn, value, body):
        """A connection whose first packet was 0x8004 (header value, payload)."""
        login_id, transport, stream, channel, _ = REQUEST.unpack(body[:20].ljust(20, b"\0"))
        s = self.snapshot()
        self.log("stream_request", via="tcp", transport=transport, channel=channel,
                 stream=stream, value=value, login_id=login_id)
        mode = s["answer_mode"]
        if mode == "close":
            conn.close()
            return
        if mode == "hang":
            while conn.recv(4096):
                pass
            return
        payload = bytes.fromhex(s["answer_payload"])
        command = CMD_CLOSE_STREAM if mode == "wrong" else CMD_OPEN_STREAM
        answer = HEADER.pack(MAGIC, command, s["answer_status"], len(payload), 0) + payload
        if mode in ("half", "dribble"):
            if mode == "half":
                conn.sendall(answer[:HEADER.size + len(payload) // 2])
            else:
                for i in range(len(answer)):
                    conn.sendall(answer[i:i + 1])
                    time.sleep(s["answer_byte_ms"] / 1000.0)
            while conn.recv(4096):
                pass
            return
        conn.sendall(answer)
        if s["answer_status"] != 0 or mode == "wrong":
            time.sleep(0.2)
            conn.close()
            return
        self.stream_on(conn, login_id, channel, stream, "tcp")

    def serve_back(self, conn, login_id, channel, stream):
        """A back-connection to a listening service for (channel, stream): no answer, the
        stream at once."""
        self.log("stream_request", via="back", channel=channel, stream=stream)
        self.stream_on(conn, login_id, channel, stream, "back")

    def stream_on(self, conn, login_id, channel, stream, label):
        s = self.snapshot()
        stop = self.register(self.sender_key(login_id, 0, channel, stream))

        def send(data):
            try:
                conn.sendall(data)
                return True
            except OSError:
                return False

        # The client closing its side ends the sender too.
        def watch():
            try:
                while conn.recv(4096):
                    pass
            except OSError:
                pass
            stop.set()
        threading.Thread(target=watch, daemon=True).start()
        end = self.send_frames(s, channel, stop, send, label)
        if end == "close":
            conn.shutdown(socket.SHUT_RDWR)
            conn.close()
            return
        stop.wait()
        conn.close()

    # -- UDP ------------------------------------------------------------------------------

    def foreign_socket(self, s):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind((s["foreign_address"], 0))
        return sock

    def datagram_sender(self, s, sock, peer, channel, stop, label):
        foreign = self.foreign_socket(s) if s["foreign_every"] else None
        count = [0]

        def send(data):
            try:
                sock.sendto(data, peer)
                count[0] += 1
                if foreign and count[0] % s["foreign_every"] == 0:
                    foreign.sendto(data, peer)
                return True
            except OSError:
                return False
        self.send_frames(s, channel, stop, send, label)
        if foreign:
            foreign.close()

    def on_udp_request(self, sock, peer, value, body):
        login_id, transport, stream, channel, _ = REQUEST.unpack(body[:20].ljust(20, b"\0"))
        s = self.snapshot()
        with self.lock:
            key = (peer, channel, stream)
            self.udp_requests[key] = self.udp_requests.get(key, 0) + 1
            n = self.udp_requests[key]
            # A request from another peer (the client opened the link again) takes the stream
            # over; the sender of the old peer would otherwise run on and this one wait for ever.
            running = (self.sender_key(login_id, 1, channel, stream) in self.senders and
                       self.udp_peer_of.get((login_id, channel, stream)) == peer)
        self.log("stream_request", via="udp", transport=transport, channel=channel,
                 stream=stream, value=value, number=n)
        if n < s["udp_answer_from"] or running:
            return
        stop = self.register(self.sender_key(login_id, 1, channel, stream))
        with self.lock:
            self.udp_peer_of[(login_id, channel, stream)] = peer
        threading.Thread(target=self.datagram_sender,
                         args=(s, sock, peer, channel, stop, "udp"), daemon=True).start()

    # -- the command connection -----------------------------------------------------------

    def on_command(self, command, value, body, group=None, data_port=None):
        """0x8006 and 0x8005 from a command connection; True when the command was one. The
        group and data port are the device's (devsim's network block), else the steered ones."""
        if command not in (CMD_OPEN_MULTICAST, CMD_CLOSE_STREAM):
            return False
        login_id, transport, stream, channel, _ = REQUEST.unpack(body[:20].ljust(20, b"\0"))
        if command == CMD_CLOSE_STREAM:
            self.log("stream_close", transport=transport, channel=channel, stream=stream,
                     login_id=login_id)
            self.stop_sender(self.sender_key(login_id, transport, channel, stream))
            if transport == 1:
                with self.lock:
                    for key in [k for k in self.udp_requests if k[1:] == (channel, stream)]:
                        del self.udp_requests[key]
            return True
        s = self.snapshot()
        group = group or s["group"]
        port = ((data_port if data_port is not None else s["data_port"]) + channel) & 0xFFFF
        self.log("stream_request", via="multicast", transport=transport, channel=channel,
                 stream=stream, group=group, port=port)
        stop = self.register(self.sender_key(login_id, 2, channel, stream))
        interface = s["multicast_if"] or self.host
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(interface))
        sock.bind((interface, 0))

        def run():
            self.datagram_sender(s, sock, (group, port), channel, stop, "multicast")
            sock.close()
        threading.Thread(target=run, daemon=True).start()
        return True
