#!/bin/sh
# Puts the saved black list back.
cd "$(dirname "$0")" || exit 1
cp -p blacklist.sav blacklist.txt
