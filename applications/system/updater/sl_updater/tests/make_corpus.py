#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_sl_updater_dialog into corpus/: whole dialogs of a boot loader
(both image kinds, a NAK, both verdicts) in the entry's segment format."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
WAIT, PAUSE = b"\xff", b"\xfe"
IMAGE = 3000
MAX_EXT = 1000


def tochar(x):
    return x + 32


def check(body):
    s = sum(body) & 0xFF
    return tochar((s + (s >> 6)) & 63)


def packet(seq, kind, data=b""):
    body = bytes([tochar(len(data) + 3), tochar(seq), ord(kind)]) + data
    return b"\x01" + body + bytes([check(body)]) + b"\r"


def params():
    return bytes([tochar(94), tochar(5), tochar(0), 0x40, tochar(13), ord("#"), ord("N"),
                  ord("1"), tochar(0), tochar(2), tochar(0), tochar(MAX_EXT // 95),
                  tochar(MAX_EXT % 95)])


def dialog(nwp, verdict=b"Upgradation Successful", nak_at=None):
    out = [b"\r\nEnter 'U' to open the menu\r\n",
           b"BootLoader Version 1.0\r\n b Change UART Baud Rate\r\n",
           b" 4 921600\r\n 5 115200\r\n",
           b"U",
           b"\r\nBaud Rate was updated successfully!\r\n"]
    seps = [WAIT, WAIT, WAIT, WAIT]
    out.append(b"\r\nEnter Next Command\r\n")
    seps.append(PAUSE)
    out.append(b"\r\nEnter Wireless Image No(0-f)\r\n" if nwp else b"\r\nEnter M4 Image No(1-f)\r\n")
    seps.append(WAIT)
    out.append(b"\r\nSend NWP firmware(*.rps) " if nwp else b"\r\nSend MCU firmware(*.rps) ")
    seps.append(WAIT)
    chunk = (MAX_EXT - 1) // 2
    data_packets = (IMAGE + chunk - 1) // chunk
    answers = [packet(0, "Y", params())]
    for seq in range(1, data_packets + 4):  # F, D..., Z, B
        if seq == nak_at:
            answers.append(packet(seq, "N"))
        answers.append(packet(seq, "Y"))
    for a in answers:
        out.append(a)
        seps.append(WAIT)
    out.append(b"\r\n" + verdict + b"\r\n")
    seps.append(PAUSE)
    data = out[0]
    for sep, segment in zip(seps, out[1:]):
        data += sep + segment
    return data


def main():
    corpus = os.path.join(HERE, "corpus", "fuzz_sl_updater_dialog")
    os.makedirs(corpus, exist_ok=True)
    inputs = {
        "nwp_row0_success": b"\x01" + dialog(True),
        "m4_row1_success": b"\x02" + dialog(False),
        "m4_row2_install_failed": b"\x04" + dialog(False, b"Upgradation Failed"),
        "nwp_nak_in_transfer": b"\x01" + dialog(True, nak_at=3),
        "menu_only_noise": b"\x00Enter 'U'\xff\x00\x01\x7f Change UART Baud Rate\r\n\xff\xfe\x01 Y",
    }
    for name, data in inputs.items():
        with open(os.path.join(corpus, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
