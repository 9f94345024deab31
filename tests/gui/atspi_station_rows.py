#!/usr/bin/env python3
"""Prints what the station window of process PID shows to assistive
technology: one line per cradle row (its labels joined by " | ", then its
progress bar's value), one per progress bar as "bar: NAME", then every
other label as "label: TEXT". With --press NAME it presses the button
named NAME instead, as a screen reader would. Exits 1 when the process
shows no window over AT-SPI, or has no such button."""
import sys

import pyatspi


def labels_of(node):
    return [child.name for child in node if child is not None and child.getRole() == pyatspi.ROLE_LABEL]


def press(application, name):
    buttons = pyatspi.findAllDescendants(
        application, lambda node: node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name == name)
    if not buttons:
        return 1
    buttons[0].queryAction().doAction(0)
    return 0


def main(pid, button=None):
    for application in pyatspi.Registry.getDesktop(0):
        try:
            if application is None or application.get_process_id() != pid:
                continue
        except Exception:
            continue
        if button is not None:
            return press(application, button)
        bars = pyatspi.findAllDescendants(application, lambda node: node.getRole() == pyatspi.ROLE_PROGRESS_BAR)
        rows = {bar.parent for bar in bars}
        for bar in bars:
            print("row: " + " | ".join(labels_of(bar.parent)) + " | " + str(int(bar.queryValue().currentValue)))
        for bar in bars:
            print("bar: " + bar.name)
        others = pyatspi.findAllDescendants(
            application, lambda node: node.getRole() == pyatspi.ROLE_LABEL and node.parent not in rows)
        for label in others:
            print("label: " + label.name)
        return 0
    return 1


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[2] == "--press":
        sys.exit(main(int(sys.argv[1]), sys.argv[3]))
    sys.exit(main(int(sys.argv[1])))
