#!/usr/bin/env bash
# reference_symbols.sh NM LIBRARY SUFFIX...: checks that a reference build of the DSP sources defines
# no global symbol outside its own renamed namespaces (tw_SUFFIX, qv_SUFFIX). One that did would
# share its name with the shipped build's and the linker would keep just one of them, silently
# mixing the builds in the test binary. Instantiations of the standard library's templates over
# plain types are the same code in every build and may be shared.
set -euo pipefail
nm=$1; shift
status=0
while [ $# -ge 2 ]; do
  lib=$1; suffix=$2; shift 2
  stray=$("$nm" --defined-only "$lib" | awk 'NF == 3 && $2 ~ /^[A-Z]$/ { print $3 }' \
    | grep -v -e "tw_${suffix}" -e "qv_${suffix}" \
    | grep -v -E '^(_ZNSt|_ZNKSt|_ZSt|_ZN9__gnu_cxx|_ZNK9__gnu_cxx|DW\.ref\.__gxx_personality_v0$)' \
    | sort -u || true)
  if [ -n "$stray" ]; then
    echo "$lib defines symbols outside tw_${suffix} and qv_${suffix}:"
    echo "$stray" | c++filt
    status=1
  else
    echo "$lib: every global symbol is in tw_${suffix} or qv_${suffix}"
  fi
done
exit $status
