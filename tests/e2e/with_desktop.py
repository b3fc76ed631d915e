"""Runs a command on a private desktop (Xvfb, openbox, session bus) in private namespaces, and
exits with the command's exit code. Used for test programs that need a display."""

import subprocess
import sys

import harness


def main():
    harness.enter_private_namespaces()
    with harness.Desktop() as desktop:
        result = subprocess.run(sys.argv[1:], env=desktop.base_env())
    sys.exit(result.returncode)


if __name__ == "__main__":
    main()
