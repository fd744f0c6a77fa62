#!/usr/bin/env python3
"""A TCP relay on loopback that delays every byte by a fixed time in each direction.

usage: latency_relay.py LISTEN_PORT TARGET_PORT DELAY_MS

Each accepted connection gets its own connection to 127.0.0.1:TARGET_PORT; bytes read on one
side are written to the other DELAY_MS later, in order, so that a round trip through the relay
costs twice the delay, as a distant server would. On loopback the kernel completes the TCP
handshake at once, so the client's first bytes are held one round trip longer: what the
handshake with a distant server would have cost. TLS passes through untouched. It runs until
it is killed.
"""
import asyncio
import sys


async def pump(reader, writer, delay, not_before=0.0):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue()

    async def deliver():
        while True:
            due, data = await queue.get()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                try:
                    writer.write_eof()
                except (OSError, RuntimeError):
                    pass
                return
            writer.write(data)
            await writer.drain()

    sender = asyncio.create_task(deliver())
    try:
        while True:
            data = await reader.read(65536)
            queue.put_nowait((max(loop.time(), not_before) + delay, data or None))
            if not data:
                break
        await sender
    except (ConnectionError, OSError):
        sender.cancel()


async def serve(listen_port, target_port, delay):
    async def accepted(client_reader, client_writer):
        handshake_done = asyncio.get_running_loop().time() + 2 * delay
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pump(client_reader, server_writer, delay, handshake_done),
                             pump(server_reader, client_writer, delay),
                             return_exceptions=True)
        for w in (client_writer, server_writer):
            w.close()

    server = await asyncio.start_server(accepted, "127.0.0.1", listen_port)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    asyncio.run(serve(int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]) / 1000.0))
