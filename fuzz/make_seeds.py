#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_module_callback into corpus/ (see the input
layout at the top of ModuleCallbackFuzzer.cpp). Run once after changing it."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))


def header(op, slot=0, null_handle=False, null_address=False):
    return bytes([op | (slot << 4) | (0x40 if null_handle else 0) | (0x80 if null_address else 0)])


def special(index):  # a value of the special table
    return bytes([index * 4])


def degrees(d):  # int8 * 3 degrees
    return bytes([2, (d // 3) & 0xFF])


def level(x):  # 0..2 in steps of 1/128
    return bytes([3, int(x * 128) & 0xFF])


def raw_float(x):
    return bytes([1]) + struct.pack('<f', x)


def create(slot=0):
    return header(0, slot)


def position(az, el, slot=0):
    return header(1, slot) + degrees(az) + degrees(el)


def setter(op, value, slot=0):
    return header(op, slot) + value


def flag(flag_id, on, slot=0):
    return header(5, slot) + bytes([(4 if on else 0)]) + bytes([flag_id & 0xFF])


def get_flag(flag_id, slot=0):
    return header(6, slot) + bytes([0, flag_id])


def noise_block(seed, amplitude=0.8, sprinkles=()):
    out = bytes([3]) + struct.pack('<I', seed) + level(amplitude) + bytes([len(sprinkles)])
    for position_, value in sprinkles:
        out += struct.pack('<H', position_) + value
    return out


def process(blocks, slot=0, layout=0, frames=None, nulls=None):
    out = header(7, slot, null_address=nulls is not None)
    out += bytes([layout | ((len(blocks) - 1) << 4)])
    if frames is None:
        out += bytes([0])
    else:
        out += bytes([7]) + struct.pack('<i', frames)
    for block in blocks:
        out += block
        if nulls is not None:
            out += bytes([nulls])
    return out


def destroy(slot=0):
    return header(8, slot)


seeds = {
    'plain_blocks': create() + process([noise_block(1)] * 4) + process([noise_block(2)] * 4) + destroy(),
    'all_settings': create() + position(30, 9) + setter(2, level(1.9)) + setter(3, degrees(45))
                    + setter(4, level(0.5)) + flag(0, True) + process([noise_block(3)] * 4)
                    + position(-120, -30) + process([noise_block(4)] * 4) + get_flag(0) + destroy(),
    'garbage_blocks': create() + flag(0, True) + process([noise_block(5)] * 2)
                      + process([bytes([1]) + special(0), bytes([1]) + special(2)])
                      + process([noise_block(6, sprinkles=[(10, special(3)), (300, special(6))])] * 2)
                      + process([bytes([4, 3]) + b'\xff\xff\x7f\x7f' * 4]) + process([noise_block(7)] * 4),
    'blur_and_air': create() + flag(1, True) + flag(2, False) + process([noise_block(8)] * 4) + get_flag(1)
                    + flag(1, False) + process([noise_block(9)] * 4) + get_flag(2),
    'pool_and_bad_ops': create(0) + create(1) + create(2) + create(3) + process([noise_block(10)], slot=2)
                        + header(9) + header(15) + struct.pack('<i', -7) + header(12, 1)
                        + destroy(1) + process([noise_block(11)], slot=1) + setter(4, raw_float(-0.5), slot=3)
                        + header(2, 0, null_handle=True) + destroy(0) + destroy(2) + destroy(3),
    'aliasing_and_nulls': create() + process([noise_block(12)] * 2, layout=1) + process([noise_block(13)], layout=2)
                          + process([noise_block(14)], nulls=4) + process([noise_block(15)], frames=479)
                          + header(2, null_address=True) + level(1.0) + header(1, null_address=True)
                          + degrees(10) + degrees(10) + bytes([2]) + process([noise_block(16)]),
    'extreme_settings': create() + setter(2, special(2)) + setter(2, special(10)) + setter(3, special(6))
                        + position(0, 90) + setter(1, special(0) + special(14)) + setter(4, special(17))
                        + flag(0, True) + process([noise_block(17, amplitude=1.99)] * 4),
}

os.makedirs(os.path.join(here, 'corpus'), exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(here, 'corpus', name), 'wb') as f:
        f.write(data)
