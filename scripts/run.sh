#!/usr/bin/env bash
# Starts the emulator from the run directory: with the user's Atmos ROM when roms/ holds one,
# else with Velmarune's own free boot ROM.
cd "$(dirname "$0")/.."
if [ -f roms/basic11b.rom ]; then
  exec build/velmarune "$@"
fi
echo "No Oric ROM found (put basic11b.rom into roms/ for the Atmos): starting Velmarune's own boot ROM."
exec build/velmarune --atmosrom build/firmware/velmarune "$@"
