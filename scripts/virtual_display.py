#!/usr/bin/env python3
"""Runs a command on a private virtual X display and stops the display afterwards (testkit.virtual_display):

    scripts/virtual_display.py [--server xvfb|xvnc] [--depth N] [--window-manager] [--no-fullscreen-mode]
                               [--compositor weston] -- command [arguments...]
"""

import sys

from testkit.virtual_display import main

if __name__ == "__main__":
    sys.exit(main())
