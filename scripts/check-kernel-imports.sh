#!/usr/bin/env bash
# check-kernel-imports.sh --objdump <objdump> --role <driver|support> --generation <name>
#                         --lists <folder> [--support <list>,...] [--mode <subset|exact>] <image>
# Checks one Windows kernel image built by cmake/kernel-images from its import tables
# (objdump -p). Every rule broken is reported on a line of its own, naming the image; the exit
# status is 1 when any is.
#   - The image is a native-subsystem image (a kernel driver, not a program or a DLL).
#   - It imports only from the kernel (ntoskrnl.exe), the HAL (hal.dll), the USB driver
#     interface (usbd.sys) and, for a driver, the support libraries of its own generation it was
#     linked against (<generation><list>.sys for each --support list <list>.txt).
#   - From a support library it imports only the names of that library's list (an i386 image
#     none of <lists>/not-i386.txt); with
#     --mode exact, every one of them.
#   - A driver that imports a support library imports none of the kernel routines of
#     <lists>/lookups.txt itself: it gets them from the library's look-ups.
#   - A support library imports from the kernel only the routines its look-ups hand out
#     (<lists>/lookups.txt) and those it calls itself (<lists>/support.txt).
#   - The image has no constructors to run at load time: nothing would run them.
set -euo pipefail

objdump=objdump role=driver generation="" lists="" support="" mode=subset image=""
while (($#)); do
  case "$1" in
    --objdump) objdump=$2; shift 2 ;;
    --role) role=$2; shift 2 ;;
    --generation) generation=$2; shift 2 ;;
    --lists) lists=$2; shift 2 ;;
    --support) support=$2; shift 2 ;;
    --mode) mode=$2; shift 2 ;;
    -*) echo "check-kernel-imports: unknown option $1" >&2; exit 2 ;;
    *) image=$1; shift ;;
  esac
done
[[ -n "$image" && -f "$image" && -d "$lists" ]] || {
  echo "check-kernel-imports: usage: --objdump X --role R --generation G --lists DIR [--support L,...] [--mode M] IMAGE" >&2
  exit 2
}
name=$(basename "$image")

# Names of a list file: one a line, '#' comments and blank lines ignored.
list_names() { grep -v '^\s*#' "$1" | grep -v '^\s*$' | tr -d '[:blank:]'; }

dump=$("$objdump" -p "$image")
# "<dll> <name>" per import, the DLL name in lower case (the loader matches it so).
imports=$(awk '
  /^[[:space:]]*DLL Name:/ { dll = tolower($3); next }
  /^[[:space:]]*vma:/ { next }
  dll != "" && NF == 0 { dll = ""; next }
  dll != "" && NF >= 3 && $1 ~ /^[0-9a-fA-F]+$/ {
    # An i386 name carries its calling convention: a leading @ (fastcall) and @<argument bytes>.
    name = $3; sub(/^@/, "", name); sub(/@[0-9]+$/, "", name)
    print dll, name
  }
' <<<"$dump")

failures=0
fail() { echo "$name: $*" >&2; failures=$((failures + 1)); }

grep -Eq '^Subsystem[[:space:]]+0*1[[:space:]]' <<<"$dump" ||
  fail "not a native-subsystem image (link it with -Wl,--subsystem,native)"

# A PE32 image (magic 010b) is an i386 one, with 4-byte pointers; a PE32+ one has 8-byte ones.
pointer=8
grep -Eq '^Magic[[:space:]]+0*10b' <<<"$dump" && pointer=4
# The i386 generation's support libraries do not offer the names of <lists>/not-i386.txt.
declare -A not_offered=()
if ((pointer == 4)); then
  while read -r routine; do not_offered[$routine]=1; done < <(list_names "$lists/not-i386.txt")
fi

declare -A allowed_dll=([ntoskrnl.exe]=kernel [hal.dll]=kernel [usbd.sys]=kernel)
declare -A library_names=()
if [[ "$role" == driver && -n "$support" ]]; then
  IFS=, read -ra support_lists <<<"$support"
  for list in "${support_lists[@]}"; do
    dll="${generation}$(basename "$list" .txt).sys"
    [[ -f "$list" ]] || { fail "links $dll, which has no import list $list"; continue; }
    allowed_dll[$dll]=library
    while read -r routine; do
      [[ -n "${not_offered[$routine]:-}" ]] || library_names["$dll $routine"]=1
    done < <(list_names "$list")
  done
fi
declare -A lookups=() support_kernel=()
while read -r routine; do lookups[$routine]=1; support_kernel[$routine]=1; done < <(list_names "$lists/lookups.txt")
while read -r routine; do support_kernel[$routine]=1; done < <(list_names "$lists/support.txt")

declare -A imported=()
while read -r dll routine; do
  [[ -n "$dll" ]] || continue
  imported["$dll $routine"]=1
  kind=${allowed_dll[$dll]:-}
  if [[ -z "$kind" ]]; then
    fail "imports $routine from $dll; a kernel image may import only from ntoskrnl.exe, hal.dll, usbd.sys and its own generation's support libraries"
  elif [[ "$kind" == library ]]; then
    [[ -n "${library_names["$dll $routine"]:-}" ]] ||
      fail "imports $routine from $dll, which is not among the names $dll is imported for"
  elif [[ "$role" == support ]]; then
    [[ -n "${support_kernel[$routine]:-}" ]] ||
      fail "imports $routine from $dll; a support library imports only the routines of lookups.txt and support.txt"
  elif [[ ${#library_names[@]} -gt 0 && -n "${lookups[$routine]:-}" ]]; then
    fail "imports $routine from $dll directly; take it from the support library's look-up VexaWH_Find$routine"
  fi
done <<<"$imports"

if [[ "$mode" == exact ]]; then
  for key in "${!library_names[@]}"; do
    [[ -n "${imported[$key]:-}" ]] || fail "does not import ${key#* } from ${key%% *}"
  done
fi

# The linker lays the constructor list out between __CTOR_LIST__ and __DTOR_LIST__ (one more
# leading underscore on i386): two pointer-sized end markers and one entry per global that needs a
# constructor.
nm=${objdump%objdump}nm
read -r ctor_list dtor_list < <("$nm" "$image" | awk '
  $3 ~ /^_?__CTOR_LIST__$/ { begin = $1 }
  $3 ~ /^_?__DTOR_LIST__$/ { end = $1 }
  END { print (begin == "" ? "-" : begin), (end == "" ? "-" : end) }
') || true
ctor_bytes=-1
[[ "$ctor_list" == - || "$dtor_list" == - ]] || ctor_bytes=$((16#$dtor_list - 16#$ctor_list))
if ((ctor_bytes < 0)); then
  fail "has no constructor list to check (was it stripped?)"
elif ((ctor_bytes > 2 * pointer)); then
  fail "has $(((ctor_bytes - 2 * pointer) / pointer)) global constructor(s); nothing runs them in a kernel image"
fi

if ((failures)); then
  echo "$name: kernel image check failed ($failures problem(s))" >&2
  exit 1
fi
