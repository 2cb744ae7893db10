#!/usr/bin/python3
"""A CANopen device played with python-can: it answers SDO uploads of its
device name (object 1008h) and of its device type (1000h), and aborts any
other request. It reaches the simulated bus through kovrane-bridge.

    python3 python_sdo_device.py --port 29536 --channel kovrane --node-id 34 --name "my device"
"""
import argparse
import sys
import time

import can


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=29536)
    parser.add_argument("--channel", default="kovrane", help="the simulated bus's name (KOVRANE_SIM_BUS)")
    parser.add_argument("--node-id", type=int, default=34)
    parser.add_argument("--name", default="python-can device")
    parser.add_argument("--count", type=int, default=0, help="stop after this many uploads answered (0: no end)")
    parser.add_argument("--duration", type=float, default=60.0, help="stop after this many seconds")
    args = parser.parse_args()

    request, response = 0x600 + args.node_id, 0x580 + args.node_id
    name = args.name.encode()
    bus = can.Bus(interface="socketcand", host=args.host, port=args.port, channel=args.channel)
    print("device %d: ready" % args.node_id, flush=True)

    def reply(data):
        bus.send(can.Message(arbitration_id=response, data=bytes(data), is_extended_id=False))

    answered, toggle, offset = 0, 0, 0
    deadline = time.monotonic() + args.duration
    try:
        while time.monotonic() < deadline and (args.count == 0 or answered < args.count):
            message = bus.recv(0.1)
            if message is None or message.arbitration_id != request or len(message.data) != 8:
                continue
            command, index, sub = message.data[0], message.data[1] | message.data[2] << 8, message.data[3]
            if command == 0x40 and (index, sub) == (0x1008, 0):
                # Segmented upload: the size first, then 7 bytes a segment.
                reply([0x41, 0x08, 0x10, 0x00] + list(len(name).to_bytes(4, "little")))
                toggle, offset = 0, 0
            elif command == 0x40 and (index, sub) == (0x1000, 0):
                reply([0x43, 0x00, 0x10, 0x00, 0x91, 0x01, 0x0F, 0x00])  # expedited, 4 bytes
                answered += 1
                print("device %d: device type read (%d)" % (args.node_id, answered), flush=True)
            elif command & 0xE0 == 0x60:
                chunk = name[offset:offset + 7]
                offset += len(chunk)
                last = offset >= len(name)
                reply([toggle << 4 | (7 - len(chunk)) << 1 | int(last)] + list(chunk.ljust(7, b"\0")))
                toggle ^= 1
                if last:
                    answered += 1
                    print("device %d: name read (%d)" % (args.node_id, answered), flush=True)
            else:
                # Abort: object does not exist.
                reply([0x80, message.data[1], message.data[2], sub, 0x00, 0x00, 0x02, 0x06])
    finally:
        bus.shutdown()
    print("device %d: stopped after %d uploads" % (args.node_id, answered), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
