#!/usr/bin/env python3
"""Writes the seed corpus of reply_packet_fuzz: reply files laid out by hand
from the reply header's table (0 status, 1 conference[7], 8 date[8],
16 time[5], 21 to[25], 46 from[25], 71 subject[25], 96 password[12],
108 reference[8], 116 blocks[6], 122 active flag, 127 echo mark)."""
import os

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "reply_packet")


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
SEEDS = {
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

os.makedirs(HERE, exist_ok=True)
for name, data in SEEDS.items():
    with open(os.path.join(HERE, name + ".bin"), "wb") as f:
        f.write(data)
