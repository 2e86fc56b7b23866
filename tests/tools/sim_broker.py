#!/usr/bin/env python3
"""Runs a test program with simulators on call, for a build whose tests cannot
start the simulator themselves: a Windows test under Wine cannot start a Linux
program, and register-sim serves from the build machine.

    sim_broker.py REGISTER_SIM -- COMMAND [ARG...]

Listens on a free loopback port, named to COMMAND by VELTO_SIM_BROKER, and
answers one request per connection, one line each way:

    start LOG_PATH[<TAB>OPTION]...
                     ->  ID URL       a simulator on a free port with those
                                      options, its request log (stderr) into
                                      LOG_PATH; URL is empty when it did not
                                      start
    stop ID          ->  STATUS       SIGTERM, as a user's Ctrl-C; its exit
                                      status (128 + signal when killed)
    kill ID          ->  ok

Every simulator still running when COMMAND ends is killed; the exit status is
COMMAND's.
"""

import os
import signal
import socketserver
import subprocess
import sys
import threading

simulators = {}
lock = threading.Lock()
next_id = [0]


def exit_status(process):
    code = process.wait()
    return 128 - code if code < 0 else code


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        words = self.rfile.readline().decode("utf-8").strip().split(" ", 1)
        if len(words) != 2:
            return
        verb, argument = words
        if verb == "start":
            answer = self.start(argument)
        else:
            with lock:
                process = simulators.pop(argument, None)
            if process is None:
                answer = "-1"
            elif verb == "stop":
                process.send_signal(signal.SIGTERM)
                answer = str(exit_status(process))
            else:
                process.kill()
                process.wait()
                answer = "ok"
        self.wfile.write((answer + "\n").encode("utf-8"))

    def start(self, argument):
        log_path, *options = argument.split("\t")
        with lock:
            next_id[0] += 1
            ident = str(next_id[0])
        with open(log_path, "wb") as log:
            # --max-seconds: a test that dies halfway leaves nothing running for long.
            process = subprocess.Popen(
                [sys.argv[1], "--port", "0", "--max-seconds", "300", *options],
                stdout=subprocess.PIPE, stderr=log, stdin=subprocess.DEVNULL)
        # The first line names the port; reading it is the wait for the server.
        line = process.stdout.readline().decode("utf-8").strip()
        process.stdout.close()
        prefix = "listening on "
        with lock:
            simulators[ident] = process
        return ident + " " + (line[len(prefix):] if line.startswith(prefix) else "")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True


def main():
    if len(sys.argv) < 4 or sys.argv[2] != "--":
        print(__doc__, file=sys.stderr)
        return 2
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    env = dict(os.environ, VELTO_SIM_BROKER=str(server.server_address[1]))
    try:
        return subprocess.call(sys.argv[3:], env=env)
    finally:
        server.shutdown()
        with lock:
            for process in simulators.values():
                process.kill()
                process.wait()


if __name__ == "__main__":
    sys.exit(main())
