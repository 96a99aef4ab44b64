#!/bin/sh
# Lists the words of the issue's articles and screens that neither the
# British English dictionary nor issue/words.txt (the magazine's invented
# names and scene words) knows. Preformatted lines (code, tables) are left
# out; markup is removed first. Needs aspell and aspell-en.
cd "$(dirname "$0")/.." || exit 1
{
  for f in articles/*.txt; do
    grep -v '^[ 	%.]' "$f"
  done
  python3 tools/showscreen.py screens/*.ans | grep -v '^=='
} | sed -E "s/\{[0-9A-Fa-f]{2}\}|\{\/\}|\{\{//g; s/'s\b//g; s/\b0?[0-9A-F]+h\b//g; s/[0-9]+(st|nd|rd|th)\b//g; s/-ish\b//g" |
  aspell list --lang=en_GB --personal="$PWD/words.txt" | sort -u
