#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets, one folder per target, each
file laid out by hand from the layout tables of the file it stands for.
Inputs of targets that read several files hold each file but the last as a
2-byte little-endian length and its bytes, then the last file whole.

Reply files: 0 status, 1 conference[7], 8 date[8], 16 time[5], 21 to[25],
46 from[25], 71 subject[25], 96 password[12], 108 reference[8],
116 blocks[6], 122 active flag, 127 echo mark."""
import io
import os
import struct
import zipfile

ROOT = os.path.dirname(os.path.abspath(__file__))
CORPORA = {}


def parts(*files):
    out = b""
    for f in files[:-1]:
        out += struct.pack("<H", len(f)) + f
    return out + files[-1]


def field(text, width):
    return text.encode("latin-1")[:width].ljust(width, b" ")


def header(conf, to, subject, text_blocks=0, blocks=None, ref="0", status=" ", mark=" "):
    h = (field(status, 1) + field(conf, 7) + field("12-24-26", 8) + field("10:00", 5)
         + field(to, 25) + field("JOHN DOE", 25) + field(subject, 25) + field("", 12)
         + field(ref, 8) + field(str(text_blocks + 1) if blocks is None else blocks, 6)
         + bytes([225]) + b"\0\0  " + field(mark, 1))
    assert len(h) == 128
    return h


def text(blocks, fill=b"x"):
    return fill * (128 * blocks)



ID = field("KXTEST", 128)
CORPORA["reply_packet"] = {
    "only_id": ID,
    "two_replies": ID + header("0", "ALL", "HELLO", 1) + text(1)
    + header("5", "MARY", "RE: TEST", 2, ref="3", status="*") + text(2),
    "control": ID + header("5", "KORVEX", "ADD -50") + header("5", "ZIDAZODO", "RESET 10")
    + header("0", "KORVEX", "NEWS OFF") + header("1", "KORVEX", "NE:DROP"),
    "blocks_zero": ID + header("0", "ALL", "A", blocks="0") + text(1),
    "text_past_end": ID + header("0", "ALL", "A", blocks="9") + text(2),
    "short_tail": ID + header("0", "ALL", "A", 1) + text(1) + b"tail",
    "echo": ID + header("1", "ALL", "ne:no echo", mark="*") + header("1", "ALL", "echoed"),
    "big_numbers": ID + header("9999999", "ALL", "B", ref="99999999") + header("-1", "ALL", "C")
    + header("0", "ALL", "ADD 99999999999999999999", blocks="  1.5 "),
    "lower_id": field("kxtest", 8) + b" " * 120 + header("0", "ALL", "X"),
}



# KORVEX.CFG, KORVEX.MSG and PROTOCOL.KX.
def lines(*texts, end=b"\r\n"):
    return b"".join(t.encode("latin-1") + end for t in texts)


CFG = lines("PCB=C:\\PCB\\", "BBSID=KORVEXBB", "WORK=C:\\KORVEX\\KXWORK\\", "USER=C:\\KORVEX\\",
            "DEFAULTCONFS=0,1,2", "FORCE=0", "YOURSONLY=YES", "MULTINODE=YES", "2400=100,300",
            "NEWUSER=202", "ULCREDIT=3", "COLORIZE=YES", "a note without equals sign")
MSG = lines("@X0FKorvex offline mail door", "@X0Bversion 1.15", "@CLS@", "<local only",
            "keep line open;", "@X1", "@XG0text", "Checking board files", "#10#")
PROTOCOLS = lines("Z,Zmodem (batch)", "Y,Ymodem (batch)", "  ", "?,odd")
CORPORA["config"] = {
    "sample": parts(CFG, MSG, PROTOCOLS),
    "long_bbsid": parts(lines("BBSID=NINECHARS", "PCB=C:\\PCB\\"), MSG, PROTOCOLS),
    "speed_without_comma": parts(lines("BBSID=KX", "300=50"), MSG, b""),
    "number_too_big": parts(lines("BBSID=KX", "NEWUSER=99999", "ULCREDIT=-1.5"), b"", b""),
    "lf_and_ctrl_z": parts(b"BBSID=KX\nPCB=C:\\PCB\\\rWORK=X\x1aULCREDIT=3\r\n", b"a\rb\nc\x1a",
                           b"Z,Zmodem"),
    "lower_keys": parts(lines("bbsid=kx", "pcb=/srv/pcb/", "work=/", "9600=,"), b"@X", b"z"),
}

# Print: a settings byte (1 remote, 2 ANSI, 4 colour codes off, then the
# line counter), then the text.
CORPORA["print"] = {
    "colours": b"\x03@X0FHello @X1Ewor@X7ld\r\nnext;",
    "cls_and_local": b"\x01@CLS@<only here\r\n\r\nthere",
    "cut_codes": b"\x02@X@X1@XG0@@X12@",
    "forced": b"\x04|@X0Fforced colours",
    "bottom": b"\xa3line\r\nline\r\nline;\r\n<x",
    "controls": b"\x01\x1b[2J\x00\xff\r\r\n\n",
}


# Message bases: message file and index, numbers as MbfSingle.
def mbf(n):
    if n == 0:
        return b"\0\0\0\0"
    b0, b1, b2, b3 = struct.pack("<f", float(n))
    sign = b3 & 0x80
    exponent = ((b3 & 0x7F) << 1) | (b2 >> 7)
    return bytes([b0, b1, sign | (b2 & 0x7F), exponent + 2])


def message(number, blocks=1, date="01-01-93", to="ALL", status=" ", ref=0, count=None):
    h = (status.encode() + mbf(number) + mbf(ref) + bytes([blocks if count is None else count])
         + field(date, 8) + field("12:00", 5) + field(to, 25) + mbf(0) + field("", 5) + b" "
         + field("SYSOP", 25) + field("TEST", 25) + field("", 12) + bytes([225]) + b" "
         + b" " * 6)
    assert len(h) == 128
    return h + b"t" * (128 * (blocks - 1))


def base(high, low, active, messages, index_blocks=None):
    data = mbf(high) + mbf(low) + mbf(active) + b"\0" * 6
    data += b" " * (128 - len(data))
    blocks = []
    for m in messages:
        blocks.append(len(data) // 128 + 1)
        data += m
    if index_blocks is None:
        index_blocks = blocks
    return data, b"".join(mbf(b) for b in index_blocks)


def base_seed(date, high, low, active, messages, index_blocks=None, cut=None):
    data, index = base(high, low, active, messages, index_blocks)
    if cut is not None:
        data = data[:cut]
    return parts(date.encode(), data, index)


THREE = [message(1, 2, "12-01-92"), message(2, 1, "01-05-93", "JOHN DOE"), message(3, 3, "02-01-93")]
CORPORA["message_base"] = {
    "three": base_seed("01-02-93", 3, 1, 3, THREE),
    "removed_message": base_seed("02-01-93", 3, 1, 2, THREE, [2, 0, 5]),
    "blocks_past_end": base_seed("01-01-93", 3, 1, 3, THREE, cut=128 * 5),
    "header_claims_more": base_seed("01-01-99", 99, 1, 99, THREE),
    "index_into_header": base_seed("13-40-93", 3, 1, 3, THREE, [1, 1, 0]),
    "zero_block_count": base_seed("01-01-93", 2, 1, 2, [message(1, 1, count=0), message(2)]),
    "low_above_high": base_seed("01-01-93", 1, 5, 0, THREE),
    "empty": parts(b"01-01-93", b"", b""),
}


# KORVEX.USR: header (recordLength, highestConference, fixedLength,
# userCount, 8 reserved), records of the 251-byte fixed part and the map.
def user_record(name, parent=0, after=0, before=0, own=0, count=0, entries=None, hc=39):
    entries = entries if entries is not None else [-1] * 10
    fixed = (struct.pack("<4h", parent, after, before, own) + field(name, 25) + b"N"
             + field("12-22-26", 8) + field("12:00", 5) + struct.pack("<5h", 1, 2, 3, 202, 1)
             + struct.pack("<40h", *([0] * 40)) + struct.pack("<40h", *([-1] * 40))
             + struct.pack("<h", 0) + struct.pack("<h", count) + struct.pack("<10h", *entries)
             + field("         |", 10))
    assert len(fixed) == 251
    return fixed + bytes([1, 1, 1] + [0] * (hc - 2))


def user_file(records, record_length=291, hc=39, fixed=251, count=None):
    count = len(records) if count is None else count
    return struct.pack("<4h", record_length, hc, fixed, count) + b"\0" * 8 + b"".join(records)


TREE = [user_record("MARY SMITH", after=3, before=2), user_record("ALAN BROWN", parent=1),
        user_record("ZOE WHITE", parent=1)]
CORPORA["user_file"] = {
    "found": parts(b"ALAN BROWN", user_file(TREE)),
    "new_caller": parts(b"JOHN DOE,1,2,3", user_file(TREE)),
    "empty_file": parts(b"JOHN DOE", b""),
    "needs_repair": parts(b"MARY SMITH", user_file([user_record("MARY SMITH", hc=38)], 290, 39)),
    "link_cycle": parts(b"ZZZ", user_file([user_record("MARY SMITH", after=1)])),
    "count_past_end": parts(b"A", user_file(TREE, count=9)),
    "bad_lengths": parts(b"A", user_file(TREE, record_length=300)),
    "header_only_zero": parts(b"A", b"\0" * 16 + b"x"),
}


# The conference file: record size, then records whose fields lie at
# 0 name[14], 14 public, 18 force private, 19 echo, 20 security (s16),
# 27 message base[32], 123 news[32], 156 upload dir[29], 358 bulletins[33],
# 482 directory list[33]; text NUL-terminated.
def cstr(text, width):
    return text.encode("latin-1")[:width].ljust(width, b"\0")


def conference(name, path="C:\\PCB\\MAIN\\MSGS", public=1, security=0, echo=0, private=0, size=548):
    r = bytearray(size)
    r[0:14] = cstr(name, 14)
    r[14] = public
    r[18] = private
    r[19] = echo
    r[20:22] = struct.pack("<h", security)
    r[27:59] = cstr(path, 32)
    r[123:155] = cstr("C:\\PCB\\NEWS", 32)
    r[156:185] = cstr("C:\\PCB\\UP", 29)
    r[358:391] = cstr("C:\\PCB\\BLT.LST", 33)
    r[482:515] = cstr("C:\\PCB\\DIR.LST", 33)
    return bytes(r)


def conference_file(records, size=548):
    return struct.pack("<H", size) + b"".join(records)


CONFS = [conference("Main Board"), conference("Support", echo=1), conference("Sysops", public=0),
         conference("Secure", security=100), conference("")]
RIGHTS = struct.pack("<hh", 10, 40)
CORPORA["conference_file"] = {
    "five": parts(b"\x04", b"\x02", RIGHTS, conference_file(CONFS)),
    "long_records": parts(b"", b"", RIGHTS, conference_file([conference("A", size=600)] * 3, 600)),
    "name_without_nul": parts(b"\xff", b"", RIGHTS, conference_file([conference("FOURTEEN CHARS")] * 2)),
    "cut_record": parts(b"", b"", RIGHTS, conference_file(CONFS)[:1000]),
    "size_too_small": parts(b"", b"", RIGHTS, conference_file(CONFS, 100)),
    "no_size": parts(b"", b"", RIGHTS, b"\x01"),
    "all_locked": parts(b"", b"\xff" * 8, struct.pack("<hh", -5, 500), conference_file(CONFS)),
}


# PCBOARD.DAT: 180 lines and more, fewer, odd line ends.
def pcboard_dat(count=180, end=b"\r\n"):
    out = []
    for n in range(1, count + 1):
        text = {2: "THE SYSOP", 30: "C:\\PCB\\CALLER", 31: "C:\\PCB\\CNAMES", 94: "TEST BOARD",
                110: "37", 111: "0"}.get(n, "line %d" % n)
        out.append(text.encode() + end)
    return b"".join(out)


CORPORA["pcboard_dat"] = {
    "whole": pcboard_dat() + b"\x05",
    "short": pcboard_dat(179),
    "lf_only": pcboard_dat(200, b"\n"),
    "cr_only": pcboard_dat(180, b"\r"),
    "ctrl_z_early": pcboard_dat(50) + b"\x1a" + pcboard_dat(),
}


# PCBOARD.SYS (144 bytes) and USERS.SYS (40-byte header with areaCount at 8,
# 218-byte record, areaCount last-read pointers, four bit fields).
def pcboard_sys(speed="14400", name="JOHN", node=1, graphics=b"Y"):
    r = bytearray(b" " * 144)
    r[9:11] = b"-1"
    r[11:12] = graphics
    r[18:23] = field(speed, 5)
    r[23:25] = struct.pack("<h", 2)
    r[25:40] = field(name, 15)
    r[52:54] = struct.pack("<h", 600)
    r[84:109] = field("JOHN DOE", 25)
    r[109:111] = struct.pack("<h", 60)
    r[111] = node
    r[125:126] = b"1"
    return bytes(r)


def users_sys(area_count, cut=None):
    header = bytearray(40)
    header[8:10] = struct.pack("<H", area_count)
    record = cstr("JOHN DOE", 26) + cstr("SPRINGFIELD", 25) + b"\0" * (218 - 51)
    data = bytes(header) + record + b"".join(struct.pack("<i", n * 3) for n in range(area_count))
    data += b"\x05" * area_count + b"\x00" * area_count + b"\x00" * area_count + b"\x01" * area_count
    return data if cut is None else data[:cut]


CORPORA["door_files"] = {
    "remote": parts(pcboard_sys(), users_sys(40)),
    "local": parts(pcboard_sys("Local", graphics=b"N"), users_sys(8)),
    "many_areas": parts(pcboard_sys("2400"), users_sys(600)),
    "short_files": parts(pcboard_sys()[:30], users_sys(40, cut=300)),
    "area_count_huge": parts(pcboard_sys("-1e38"), users_sys(40)[:8] + b"\xff\xff" + b"\0" * 50),
    "empty": parts(b"", b""),
}

# KORVEX.BAN with the caller's fixed part: records of 27 bytes (record
# number s16, text[25]); record 1 is never written.
def ban_file(texts, gap=0):
    out = b"\0" * 27
    for i, t in enumerate(texts):
        out += struct.pack("<h", i + 2) + field(t, 25)
    return out + b"\0" * gap


BAN = ban_file(["SPAMMER", "FOR SALE", "FLAME WAR"])
CORPORA["exclusion_file"] = {
    "two_of_three": parts(user_record("JOHN DOE", count=2, entries=[2, 4, -1] + [-1] * 7)[:251], BAN),
    "reuse_record": parts(user_record("JOHN DOE", count=1, entries=[3, -2] + [-1] * 8)[:251], BAN),
    "past_end": parts(user_record("JOHN DOE", count=3, entries=[2, 90, 1, -1] + [-1] * 6)[:251], BAN),
    "ragged_file": parts(user_record("JOHN DOE", count=1, entries=[2, -1] + [-1] * 8)[:251], BAN + b"xx"),
    "full": parts(user_record("JOHN DOE", count=10, entries=list(range(2, 12)))[:251], BAN),
    "odd_marks": parts(user_record("JOHN DOE", count=-3, entries=[-32768, 0] + [-1] * 8)[:251], b""),
}


# ZIP archives as a reader would send them, and hostile ones.
def zip_bytes(entries, method=zipfile.ZIP_DEFLATED):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", method) as z:
        for name, data in entries:
            z.writestr(zipfile.ZipInfo(name, (2026, 12, 24, 10, 0, 0)), data)
    return buffer.getvalue()


REPLY = zip_bytes([("KORVEXBB.MSG", b"KORVEXBB".ljust(128) + b"x" * 256), ("KORVEXBB.PNT", b"\0" * 8)])
CORPORA["pkunzip"] = {
    "reply": REPLY,
    "stored": zip_bytes([("A.TXT", b"hello"), ("B.TXT", b"")], zipfile.ZIP_STORED),
    "with_directory": zip_bytes([("DIR/", b""), ("DIR/C.MSG", b"c" * 300)]),
    "climbs_out": zip_bytes([("../EVIL.BAT", b"echo")]),
    "absolute": zip_bytes([("/tmp/EVIL", b"x")]),
    "same_name": zip_bytes([("X.MSG", b"1"), ("x.msg", b"2")]),
    "cut_short": REPLY[: len(REPLY) // 2],
    "empty_archive": zip_bytes([]),
}


# KORVEX.DUP: magic "KXDUP1" CR LF, count u16, next u16, generation u32,
# then 16-byte fingerprints; with the replies' text (16 bytes each) first.
def history(count, next_slot, generation=7, slots=None, magic=b"KXDUP1\r\n"):
    """The first layout (a ring of bare fingerprints), which is started afresh."""
    slots = count if slots is None else slots
    return (magic + struct.pack("<HHI", count, next_slot, generation)
            + b"".join(bytes([i % 256]) * 16 for i in range(slots)))


def fnv(data, h=14695981039346656037):
    for b in data:
        h = ((h ^ b) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def fingerprint(data):
    """Two FNV-1a hashes of different bases, as the door fingerprints a reply."""
    a = fnv(data)
    b = fnv(data, fnv(b"korvex reply", 0x84222325CBF29CE4))
    return struct.pack("<QQ", a, b)


POSTING, POSTED, NOT_POSTED = 1, 2, 3


def dup_entry(print_, number, state, generation=7, packet=1, conference=0,
              caller=b"JOHN DOE", check=0, damaged=False):
    """Header 0 fingerprint[16] 16 caller u64 24 packet u32 28 generation u32
    32 number i32 36 conference i16 38 zero[2] 40 post check u64
    48 checksum u64 of bytes 0-47 56 state u8 57 zero[7]."""
    e = (print_ + struct.pack("<QIIihxxQ", fnv(caller), packet, generation, number,
                              conference, check))
    total = fnv(e, 0x6B787475702D3245) ^ (1 if damaged else 0)
    return e + struct.pack("<QB", total, state) + bytes(7)


def dup_file(entries, generation=7, region=64, kept=0, magic=b"KXDUP2\r\n"):
    """0 magic 8 generation u32 12 region u32 16 kept u32 20 zero, to 64."""
    head = magic + struct.pack("<III", generation, region, kept)
    return head.ljust(region, b"\0") + b"".join(entries)


REPLIES = b"".join(b"reply text %5d" % i for i in range(4))
# The fingerprints the fuzz target gives the replies above: one per 16 bytes,
# the offset and a colon before them.
PRINTS = [fingerprint(b"%d:" % at + REPLIES[at:at + 16]) for at in range(0, len(REPLIES), 16)]
OTHER = [fingerprint(b"other %d" % i) for i in range(40)]
CORPORA["reply_history"] = {
    "fresh": parts(REPLIES, b""),
    "first_layout": parts(REPLIES, history(3, 3)),
    "first_layout_full_ring": parts(REPLIES, history(2000, 1999)),
    "first_layout_count_past_end": parts(REPLIES, history(50, 50, slots=10)),
    "bad_magic": parts(REPLIES, history(3, 3, magic=b"KXDUP0\r\n")),
    "short_header": parts(REPLIES, b"KXDUP2\r\n\x01"),
    # Two replies already posted: the upload finds them.
    "posted": parts(REPLIES, dup_file([dup_entry(PRINTS[0], 11, POSTED),
                                       dup_entry(PRINTS[2], 12, POSTED)])),
    # A post a kill left unsettled, and one that was given up.
    "posting": parts(REPLIES, dup_file([dup_entry(PRINTS[1], 13, POSTING, check=99),
                                        dup_entry(PRINTS[3], 0, NOT_POSTED)])),
    # The entries end at the damaged one; those after it are not read.
    "damaged_entry": parts(REPLIES, dup_file([dup_entry(OTHER[0], 1, POSTED),
                                              dup_entry(OTHER[1], 2, POSTED, damaged=True),
                                              dup_entry(PRINTS[0], 3, POSTED)])),
    # An entry of an older generation is past the end of the live ones.
    "old_generation": parts(REPLIES, dup_file([dup_entry(OTHER[2], 4, POSTED),
                                               dup_entry(PRINTS[1], 5, POSTED, generation=6)])),
    # Entries after a compaction, the region past the header, with an entry
    # cut short at the end.
    "compacted": parts(REPLIES, dup_file([dup_entry(p, 20 + i, POSTED, packet=1 + i % 17,
                                                    caller=b"JOHN DOE" if i % 2 else b"ANN")
                                          for i, p in enumerate(OTHER)],
                                         generation=9, region=64 + 64 * 3, kept=40)[:-20]),
    "region_past_end": parts(REPLIES, dup_file([], region=64)[:64].replace(
        struct.pack("<I", 64), struct.pack("<I", 1 << 30), 1)),
}

for target, seeds in CORPORA.items():
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name + ".bin"), "wb") as f:
            f.write(data)
