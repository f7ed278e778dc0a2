#!/usr/bin/env python3
"""Checks that dsv(1) has an entry for every command and option that
`dsv --help` and `dsv COMMAND --help` list, and for exit statuses 0, 1 and 2.

An entry is the tag line of a .TP paragraph (the line after .TP): a command's
tag starts with its name, an option's tag holds it, an exit status's tag is the
number under EXIT STATUS.

Usage: man_page_test.py DSV MAN_PAGE
"""
import re
import subprocess
import sys


def help_text(dsv, *arguments):
    return subprocess.run([dsv, *arguments, "--help"], check=True, capture_output=True,
                          text=True).stdout


def section(text, title):
    """The lines of a help section ("Options:", "Subcommands:") up to a blank line."""
    lines = text.splitlines()
    if title not in lines:
        return []
    start = lines.index(title) + 1
    end = lines.index("", start) if "" in lines[start:] else len(lines)
    return lines[start:end]


def help_commands(text):
    return [line.split()[0] for line in section(text, "Subcommands:")]


def help_options(text):
    options = []
    for line in section(text, "Options:"):
        options += re.findall(r"(?<![\w-])--?[a-z][a-z-]*", line.split("  ")[1])
    return options


def tags(page):
    """(section title, words of the tag line) for every .TP paragraph."""
    lines = page.splitlines()
    title = ""
    found = []
    for number, line in enumerate(lines):
        if line.startswith(".SH "):
            title = line[4:].strip().strip('"')
        if line.strip() == ".TP" and number + 1 < len(lines):
            tag = lines[number + 1]
            tag = re.sub(r"^\.[A-Z]+\s*", "", tag).replace("\\-", "-")
            found.append((title, re.findall(r"[^\s\",]+", tag)))
    return found


def main():
    dsv, man_page = sys.argv[1], sys.argv[2]
    with open(man_page, encoding="utf-8") as file:
        entries = tags(file.read())
    failures = []

    top = help_text(dsv)
    commands = help_commands(top)
    if not commands:
        failures.append("dsv --help lists no command")
    options = set(help_options(top))
    for command in commands:
        if not any(title == "COMMANDS" and words[:1] == [command] for title, words in entries):
            failures.append(f"no entry for the command {command}")
        options |= set(help_options(help_text(dsv, command)))
    for option in sorted(options):
        if not any(option in words for _, words in entries):
            failures.append(f"no entry for the option {option}")
    for status in ("0", "1", "2"):
        if ("EXIT STATUS", [status]) not in entries:
            failures.append(f"no entry for the exit status {status}")

    for failure in failures:
        print(f"FAIL: {man_page}: {failure}", file=sys.stderr)
    if not failures:
        print(f"{man_page}: {len(commands)} commands, {len(options)} options, 3 exit statuses")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
