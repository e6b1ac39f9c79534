#!/bin/sh
# Rebuilds the number text tables one level up (../*.txt) from the Fortran generators in this folder.
set -e
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for program in gen_read gen_real15 gen_fixed gen_int; do
  gfortran -O0 -Wall "$program.f90" -o "$work/$program"
  "$work/$program"
done
