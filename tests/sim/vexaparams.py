"""The device's parameter records for devsim, typed from the sheet's table: a store per
(type, channel) with running, saved and factory copies. Off until steered with
{"cmd": "params", ...}; then it answers every type below and the save (0x100F1), defaults
(0x100F2) and reboot (0x100F3) commands; the reboot reverts to the saved copies and drops the
command connections.

Order keys: "blocks" {"0xGET" or "0xGET/ch": hex} replaces running and factory copies;
"faults" {"0xCODE": {"kind": "refuse", "code": N} | {"kind": "silent"} |
{"kind": "short", "n": N}}; "reset": true empties everything first; "profile": "full" gives
the network and account records their golden blocks, "plain" too but refuses the P2P, Wi-Fi
and 3G reads (a device without them).
"protocols" {"count": N, "names": [...]} makes the PTZ protocol list's reply (0x1011B) the count
and those names only, however many (a reply shorter or longer than the record).
The picture defaults command (0x1012F) drops the channel's set picture record (0x10004).
Every set of a record is logged as "param_fields" with its fields decoded.
"""
import hashlib
import datetime
import ipaddress
import struct
import threading

SAVE, DEFAULTS, REBOOT = 0x100F1, 0x100F2, 0x100F3
PICTURE_DEFAULTS, PICTURE, PROTOCOLS = 0x1012F, 0x10004, 0x1011B

# get code: (size, name)
LAYOUTS = {
    0x10002: (4, "video standard"), 0x1007A: (256, "DeviceBlock"), 0x100DE: (28, "DeviceTimeRecord"),
    0x100E0: (140, "NtpRecord"), 0x10066: (100, "NetworkBlock"), 0x100B6: (72, "PppoeRecord"),
    0x100B8: (240, "DdnsRecord"), 0x100A2: (84, "FtpRecord"), 0x100A4: (20, "TftpRecord"),
    0x100A6: (452, "EmailRecord"), 0x10068: (144, "CenterModeRecord"), 0x1006E: (144, "P2pRecord"),
    0x101FD: (252, "Mobile3gRecord"), 0x1006A: (292, "WifiRecord"), 0x100CA: (1152, "DeviceUserTable"),
    0x1011F: (40, "PtzChannelRecord"), 0x10121: (24, "SerialPortRecord"), 0x10125: (24, "SerialPortRecord"),
    0x1003F: (132, "AlarmLinkRecord"), 0x1000C: (104, "MotionAreaRecord"), 0x10041: (196, "ProbeAlarmRecord"),
    0x10054: (128, "AlarmOutputRecord"), 0x101FF: (108, "SnapScheduleRecord"),
    0x10010: (36, "ChannelNameRecord"), 0x1000A: (36, "VideoEncodeRecord"), 0x1001A: (20, "AudioEncodeRecord"),
    0x10135: (4, "audio input"), 0x10131: (4, "flip"), 0x10133: (4, "mirror"), 0x10137: (4, "mains frequency"),
    0x1003D: (132, "AlarmLinkRecord"), 0x10004: (20, "PictureParamRecord"), 0x10029: (204, "OsdRecord"),
    0x1002D: (28, "LogoRecord"), 0x1002B: (48, "CoverAreaRecord"), 0x1011B: (2568, "PtzProtocolList"),
    20101: (12, "RecordOptionRecord"), 20103: (96, "RecordScheduleRecord"),
}
# Sets whose get code is not the set code plus one, and sets without a get.
GET_OF_SET = {20201: 20101, 20203: 20103}
COMMAND_SETS = {20202: "ManualRecordRequest", 20206: "FormatRequest"}
SECRET = {"PppoeRecord", "DdnsRecord", "FtpRecord", "EmailRecord", "P2pRecord", "Mobile3gRecord",
          "WifiRecord", "DeviceUserTable"}


def cstr(data, codec):
    raw = data.split(b"\0", 1)[0]
    try:
        return raw.decode(codec)
    except UnicodeDecodeError:
        return None  # not text of its code page: logged as hex alone


def fields(name, data):
    """The record's fields by the device's layout, for the log."""
    if name == "DeviceUserTable" and len(data) == 1152:
        # The accounts' address ranges only: names and passwords stay out of the log.
        ranges = []
        for i in range(12):
            on, first, last = struct.unpack_from("<3I", data, i * 96 + 80)
            ranges.append([on, str(ipaddress.IPv4Address(first)), str(ipaddress.IPv4Address(last))])
        return {"secret": True, "ranges": ranges}
    if name in SECRET:
        return {"secret": True}
    if name == "DeviceBlock" and len(data) == 256:
        v1, v2, date = struct.unpack_from("<3I", data, 84)
        return {"name": cstr(data[0:32], "gbk"), "name_hex": data[0:32].hex(),
                "serial": cstr(data[32:80], "gbk"), "language": struct.unpack_from("<I", data, 80)[0],
                "version": [v1 >> 16, v1 & 0xFFFF, v2 >> 16, v2 & 0xFFFF],
                "build_date": [date >> 16, (date >> 8) & 0xFF, date & 0xFF],
                "channels": struct.unpack_from("<I", data, 108)[0], "rest": data[132:].hex()}
    if name == "DeviceTimeRecord" and len(data) == 28:
        keys = ("year", "month", "weekday", "day", "hour", "minute", "second")
        return dict(zip(keys, struct.unpack("<7I", data)))
    if name == "NtpRecord" and len(data) == 140:
        on, = struct.unpack_from("<I", data, 0)
        code, index = struct.unpack_from("<ii", data, 132)
        return {"ntp_on": on, "server": cstr(data[4:132], "gbk"), "zone_code": code, "zone_index": index}
    alarm = alarm_fields(name, data)
    if alarm is not None:
        return alarm
    video = video_fields(name, data)
    if video is not None:
        return video
    if len(data) == 4:
        return {"value": struct.unpack("<I", data)[0]}
    return {"hex": data.hex()}


def table_fields(data):
    """Eight schedule rows: [enabled, [8 time bytes]] each."""
    return [[struct.unpack_from("<I", data, 12 * i)[0], list(data[12 * i + 4:12 * i + 12])]
            for i in range(8)]


def linkage_fields(data):
    keys = ("output_mask", "output_seconds", "record_mask", "record_minutes", "snapshot_mask",
            "snapshot_seconds", "snapshot_on", "destination")
    return dict(zip(keys, struct.unpack_from("<8I", data, 0)))


def alarm_fields(name, data):
    """The alarm and schedule records' fields; None for another record or a wrong size."""
    if name == "AlarmLinkRecord" and len(data) == 132:
        return dict(linkage_fields(data), table=table_fields(data[32:128]), rest=data[128:].hex())
    if name == "MotionAreaRecord" and len(data) == 104:
        return {"sensitivity": data[0], "cells": data[1:100].hex(), "rest": data[100:].hex()}
    if name == "ProbeAlarmRecord" and len(data) == 196:
        return dict(linkage_fields(data), presets=list(data[32:36]), unused36=data[36:64].hex(),
                    table=table_fields(data[64:160]), name=cstr(data[160:192], "gbk"),
                    name_hex=data[160:192].hex(), rest=data[192:].hex())
    if name == "AlarmOutputRecord" and len(data) == 128:
        return {"name": cstr(data[0:32], "gbk"), "name_hex": data[0:32].hex(),
                "table": table_fields(data[32:128])}
    if name == "SnapScheduleRecord" and len(data) == 108:
        interval, dest = struct.unpack_from("<2I", data, 96)
        return {"table": table_fields(data[0:96]), "interval": interval, "destination": dest,
                "rest": data[104:].hex()}
    if name == "RecordOptionRecord" and len(data) == 12:
        full, audio = struct.unpack_from("<2I", data, 0)
        return {"delete_oldest": full, "record_audio": audio, "rest": data[8:].hex()}
    if name == "RecordScheduleRecord" and len(data) == 96:
        return {"table": table_fields(data)}
    if name == "ManualRecordRequest" and len(data) == 12:
        return dict(zip(("start", "minutes", "zero"), struct.unpack("<3I", data)))
    return None


def video_fields(name, data):
    """The video, overlay, disk and terminal records' fields; None for another record or size."""
    if name == "VideoEncodeRecord" and len(data) == 36:
        keys = ("variable_rate", "width", "height", "key_interval", "frame_rate", "max_bitrate",
                "quality_set", "quality")
        return dict(zip(keys, struct.unpack_from("<8I", data)), rest=data[32:].hex())
    if name == "ChannelNameRecord" and len(data) == 36:
        return {"name": cstr(data[0:32], "gbk"), "name_hex": data[0:32].hex(), "rest": data[32:].hex()}
    if name == "AudioEncodeRecord" and len(data) == 20:
        return {"on": struct.unpack_from("<I", data)[0], "rest": data[4:].hex()}
    if name == "PictureParamRecord" and len(data) == 20:
        return dict(zip(("brightness", "hue", "contrast", "saturation"), struct.unpack_from("<4I", data)),
                    rest=data[16:].hex())
    if name == "OsdRecord" and len(data) == 204:
        t_on, t_fmt, t_x, t_y, t_col, b_on, b_x, b_y, b_col, ti_on, ti_x, ti_y = \
            struct.unpack_from("<IIhhIIhhIIhh", data)
        return {"time": [t_on, t_fmt, t_x, t_y, t_col], "bitrate": [b_on, b_x, b_y, b_col],
                "title": [ti_on, ti_x, ti_y, struct.unpack_from("<I", data, 68)[0]],
                "title_text": cstr(data[36:68], "gbk"), "title_hex": data[36:68].hex(),
                "rest": data[72:].hex()}
    if name == "LogoRecord" and len(data) >= 28:
        on, = struct.unpack_from("<I", data)
        x, y, w, h, n = struct.unpack_from("<hhIII", data, 12)
        return {"on": on, "zero4": data[4:12].hex(), "x": x, "y": y, "width": w, "height": h,
                "data_length": n, "pixel_bytes": len(data) - 28,
                "pixels_sha1": hashlib.sha1(data[28:]).hexdigest()}
    if name == "CoverAreaRecord" and len(data) == 48:
        return dict(zip(("on", "x", "y", "width", "height"), struct.unpack_from("<IHHHH", data)),
                    rest=data[12:].hex())
    if name == "SerialPortRecord" and len(data) == 24:
        return dict(zip(("baud", "data_bits", "parity", "stop_bits", "flow", "zero"), struct.unpack("<6I", data)))
    if name == "PtzChannelRecord" and len(data) == 40:
        address, speed = struct.unpack_from("<2I", data, 32)
        return {"protocol": cstr(data[0:32], "gbk"), "protocol_hex": data[0:32].hex(), "address": address,
                "speed": speed}
    if name == "FormatRequest" and len(data) == 16:
        return dict(zip(("disk", "size1", "size2", "zero"), struct.unpack("<4I", data)))
    return None


def protocol_list(order):
    names = order.get("names", [])
    return struct.pack("<I", order.get("count", len(names))) + b"".join(text(n, 32, "gbk") for n in names)


def device_time_now():
    t = datetime.datetime.now()
    return struct.pack("<7I", t.year, t.month, (t.weekday() + 1) % 7 + 1, t.day, t.hour, t.minute,
                       t.second)


def ntp_default():
    b = bytearray(140)
    b[4:4 + 12] = b"pool.ntp.org"
    struct.pack_into("<ii", b, 132, 13, -1)
    return bytes(b)


class ParamSide:
    def __init__(self, log, seed):
        """seed(): {get code: bytes} of the device's own blocks (device block, standard)."""
        self.log = log
        self.seed = seed
        self.lock = threading.Lock()
        self.on = False
        self.running, self.saved, self.factory = {}, {}, {}
        self.faults = {}

    @staticmethod
    def key(text):
        code, _, ch = text.partition("/")
        return int(code, 0), int(ch or 0)

    def set(self, order):
        with self.lock:
            if order.get("reset") or not self.on:
                self.running, self.saved, self.factory, self.faults = {}, {}, {}, {}
                for code, data in self.seed().items():
                    self.factory[(code, 0)] = data
                self.factory[(0x100DE, 0)] = device_time_now()
                self.factory[(0x100E0, 0)] = ntp_default()
            self.on = True
            profile = order.get("profile")
            if profile in PROFILES:
                for code, data in network_golden_by_code().items():
                    self.factory[(code, 0)] = data
                    self.running.pop((code, 0), None)
                    self.saved.pop((code, 0), None)
                for code in PROFILES[profile]:
                    self.faults[code] = {"kind": "refuse", "code": 1}
            for k, hexdata in order.get("blocks", {}).items():
                self.factory[self.key(k)] = bytes.fromhex(hexdata)
                self.running.pop(self.key(k), None)
                self.saved.pop(self.key(k), None)
            if "protocols" in order:
                self.factory[(PROTOCOLS, 0)] = protocol_list(order["protocols"])
            for k, fault in order.get("faults", {}).items():
                code = int(k, 0)
                if fault:
                    self.faults[code] = fault
                else:
                    self.faults.pop(code, None)

    def current(self, key):
        if key in self.running:
            return self.running[key]
        if key in self.saved:
            return self.saved[key]
        size = LAYOUTS[key[0]][0]
        return self.factory.get(key, bytes(size))

    def answer(self, ptype, channel, data, length):
        """None when not handled; else (reply data, result, silent, drop the link)."""
        with self.lock:
            if not self.on:
                return None
            fault = self.faults.get(ptype, {})
            kind = fault.get("kind")
            if kind == "silent":
                return b"", 0, True, False
            if kind == "refuse":
                return b"", fault.get("code", 1), False, False
            if ptype in (SAVE, DEFAULTS, REBOOT):
                if ptype == SAVE:
                    for k, v in self.running.items():
                        self.saved[k] = v
                    self.running = {}
                elif ptype == DEFAULTS:
                    self.running, self.saved = {}, {}
                else:
                    self.running = {}
                self.log("param_command", type=ptype)
                return b"", 0, False, ptype == REBOOT
            if ptype == PICTURE_DEFAULTS:
                self.running.pop((PICTURE, channel), None)
                self.saved.pop((PICTURE, channel), None)
                self.log("param_command", type=ptype, channel=channel)
                return b"", 0, False, False
            if ptype in LAYOUTS and not length:
                reply = self.current((ptype, channel))
                if kind == "short":
                    reply = reply[:fault.get("n", 0)]
                return reply, 0, False, False
            if ptype in COMMAND_SETS and length:
                self.log("param_fields", type=ptype, channel=channel, record=COMMAND_SETS[ptype],
                         **fields(COMMAND_SETS[ptype], data))
                return b"", 0, False, False
            get = GET_OF_SET.get(ptype, ptype + 1)
            if get in LAYOUTS and length:
                name = LAYOUTS[get][1]
                # The logo's pixels are the device's to draw; a read gives the header back.
                self.running[(get, channel)] = data[:28] if name == "LogoRecord" else data
                self.log("param_fields", type=ptype, channel=channel, record=name, **fields(name, data))
                return b"", 0, False, False
            return None


def golden():
    """{name: bytes}: one block per layout the models read, every field distinct."""
    b = bytearray(256)
    b[0:10] = "前门摄像".encode("gbk") + b"42"
    b[32:39] = b"SN-7781"
    struct.pack_into("<4I", b, 80, 0x0412, (11 << 16) | 22, (33 << 16) | 44, (2019 << 16) | (7 << 8) | 9)
    struct.pack_into("<4I", b, 96, 0x61, 0x62, 0x63, 16)
    b[112:120] = bytes(range(0xB0, 0xB8))
    b[120:128] = bytes([6, 8, 3, 1, 2, 0xC1, 0xC2, 0xC3])
    struct.pack_into("<I", b, 128, 0xD00D)
    b[132:] = bytes((i * 3 + 5) & 0xFF for i in range(124))
    ntp = bytearray(140)
    struct.pack_into("<I", ntp, 0, 1)
    ntp[4:19] = b"time.example.cn"
    struct.pack_into("<ii", ntp, 132, 19, 41)
    return {"DeviceBlock": bytes(b),
            "DeviceTimeRecord": struct.pack("<7I", 2031, 11, 3, 25, 21, 47, 58),
            "NtpRecord": bytes(ntp), "video standard": struct.pack("<I", 1), **alarm_golden()}


def golden_table(base):
    """Eight rows, each enabled alternately, with distinct valid times."""
    t = bytearray()
    for i in range(8):
        t += struct.pack("<I", i % 2) + bytes([(base + i) % 24, (7 * i + base) % 60, (base + 2 * i + 1) % 24,
                                                (11 * i + 3) % 60, (i + 13) % 24, (5 * i + 1) % 60,
                                                (base + 3 * i) % 24, (13 * i + 2) % 60])
    return bytes(t)


def alarm_golden():
    """The alarm and schedule records, every field distinct and a single destination bit."""
    link = struct.pack("<8I", 0b1010, 17, 0b0101, 23, 0b0110, 29, 1, 4) + golden_table(1) + b"\xd1\xd2\xd3\xd4"
    area = bytes([37]) + bytes((i * 7) % 2 for i in range(99)) + b"\xe1\xe2\xe3\xe4"
    probe = (struct.pack("<8I", 0b0011, 31, 0b1100, 41, 0b1001, 43, 1, 8) + bytes([5, 0, 200, 255]) +
             bytes(range(0x40, 0x5C)) + golden_table(5) + "北门探头".encode("gbk").ljust(32, b"\0") +
             b"\xc1\xc2\xc3\xc4")
    output = "警铃二".encode("gbk").ljust(32, b"\0") + golden_table(9)
    snap = golden_table(3) + struct.pack("<2I", 77, 2) + b"\xb1\xb2\xb3\xb4"
    return {"AlarmLinkRecord": link, "MotionAreaRecord": area, "ProbeAlarmRecord": probe,
            "AlarmOutputRecord": output, "SnapScheduleRecord": snap,
            "RecordOptionRecord": struct.pack("<2I", 1, 1) + b"\x91\x92\x93\x94",
            "RecordScheduleRecord": golden_table(17)}


def text(data, size, codec="ascii"):
    raw = data.encode(codec)
    assert len(raw) <= size
    return raw + bytes(size - len(raw))


def network_golden():
    """{name: bytes}: the network page's and the account table's records, every field distinct."""
    net = b"".join([struct.pack("<I", 0), text("192.168.1.64", 16), text("255.255.255.0", 16),
                    text("192.168.1.1", 16), text("8.8.4.4", 16), text("239.1.2.3", 16),
                    struct.pack("<3H", 8000, 9000, 80), bytes([0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E]),
                    bytes([0xDE, 0xAD, 0xBE, 0xEF])])
    pppoe = struct.pack("<I", 0) + text("pppuser", 32) + text("ppp-pass-1", 32) + bytes([0x11, 0x22, 0x33, 0x44])
    ddns = b"".join([struct.pack("<I", 1), text("cam7.example.net", 128), text("ddnsuser", 32),
                     text("ddns-pass", 32), text("dyn.example.net/update", 32), struct.pack("<3I", 8245, 2, 0)])
    ftp = text("10.1.2.3", 48) + text("ftp用户", 16, "gbk") + text("ftp-pass", 16, "gbk") + struct.pack("<I", 21)
    tftp = text("10.1.2.4", 16) + struct.pack("<I", 69)
    email = b"".join([text("smtp.example.com", 64), text("mailer", 32), text("mail-pass", 32),
                      text("cam@example.com", 64), text("ops@example.com", 128), text("cc@example.com", 64),
                      text("bcc@example.com", 64), bytes([0x55, 0x66, 0x77, 0x88])])
    centre = struct.pack("<I", 1) + text("central.example.com", 128) + struct.pack("<2I", 7000, 30) + bytes([0x99, 0xAA, 0xBB, 0xCC])
    p2p = b"".join([struct.pack("<I", 1), text("p2p.example.com", 64), text("p2puser", 32), text("p2p-pass", 32),
                    struct.pack("<2I", 8800, 60), bytes([0xDE, 0xAD, 0x00, 0x01])])
    mobile = b"".join([struct.pack("<2I", 2, 1), text("internet.example", 128), text("*99#", 32), text("mob", 32),
                       text("mob-pass", 32), text("10.64.0.9", 20)])
    wifi = b"".join([struct.pack("<2I", 1, 0), text("192.168.2.64", 16), text("255.255.255.0", 16),
                     text("192.168.2.1", 16), text("192.168.2.2", 16), bytes([2, 0x11, 0x22, 0x33, 0x44, 0x55]),
                     bytes([0xAB, 0xCD]), struct.pack("<3I", 0, 1, 1), text("lab-net", 20), struct.pack("<2I", 2, 2),
                     b"0123456789", b"abcdefABCD", text("11111", 10), text("9999922222", 10),
                     b"A" * 26, text("B" * 13, 26), b"0123456789abcdef0123456789", text("C" * 5, 26),
                     struct.pack("<I", 0), text("passphrase-1", 24)])
    users = b""
    for i in range(12):
        name = "admin" if i == 0 else "guest" if i == 11 else ("user%d" % i if i % 2 else "用户%d" % i)
        password = "" if i == 11 else "pw-%d" % i
        restrict = 1 if i == 3 else 0
        users += (text(name, 32, "gbk") + text(password, 32, "gbk") + bytes((i * 16 + j) & 0xFF for j in range(16)) +
                  struct.pack("<3I", restrict, 0xC0A80101 + i, 0xC0A801C8 + i) +
                  bytes([0xF0 | i, 0xE0, 0xD0, 0xC0]))
    assert [len(x) for x in (net, pppoe, ddns, ftp, tftp, email, centre, p2p, mobile, wifi, users)] == \
        [100, 72, 240, 84, 20, 452, 144, 144, 252, 292, 1152]
    return {"NetworkBlock": net, "PppoeRecord": pppoe, "DdnsRecord": ddns, "FtpRecord": ftp,
            "TftpRecord": tftp, "EmailRecord": email, "CenterModeRecord": centre, "P2pRecord": p2p,
            "Mobile3gRecord": mobile, "WifiRecord": wifi, "DeviceUserTable": users}


GETS = {"NetworkBlock": 0x10066, "PppoeRecord": 0x100B6, "DdnsRecord": 0x100B8, "FtpRecord": 0x100A2,
        "TftpRecord": 0x100A4, "EmailRecord": 0x100A6, "CenterModeRecord": 0x10068, "P2pRecord": 0x1006E,
        "Mobile3gRecord": 0x101FD, "WifiRecord": 0x1006A, "DeviceUserTable": 0x100CA}
# Profiles: the reads each refuses.
PROFILES = {"full": [], "plain": [0x1006E, 0x1006A, 0x101FD]}


def network_golden_by_code():
    return {GETS[name]: data for name, data in network_golden().items()}


if __name__ == "__main__":
    import sys
    blocks = network_golden() if sys.argv[1:] == ["network"] else golden()
    for name, data in blocks.items():
        sys.stdout.write("%s=%s\n" % (name, data.hex()))
