#!/usr/bin/env python3
"""Where the time of one `html-table render` goes, from `perf script` of a run recorded
with call graphs (bench/profile.sh):

    perf script -F ip,sym,dso -i perf.data | profile_phases.py HZ

Each sample (one 1/HZ s tick of CPU time) is put in the step of the command that its
call stack is in, and within the JSON reading and the plug-in call in a part of it. The
time spent in the kernel's page-fault handling is counted beside, per step. Prints a
Markdown table: step, ms, share, ms of it in page faults.
"""
import sys

# The steps, in the order the command takes them. A sample belongs to the first step of
# this list that one of its frames names (a frame "names" a step when the text appears
# in the function's name), so that for example a release inside the plug-in call counts
# for the call and not for the teardown.
STEPS = [
    ("read the file", ["ht_cli::read_input"]),
    ("JSON to host arrays", ["vorlan::parse_json"]),
    ("escape the data's texts", ["escape_data_texts"]),
    ("plug-in call", ["vorlan::Plugin::call"]),
    ("load the plug-in", ["vorlan::Plugin::open", "dlopen"]),
    ("read the template", ["parse_notation"]),
    ("write the HTML", ["ht_cli::write_stdout"]),
    ("copy the result", ["vorlan::text"]),
    ("teardown (releasing the arrays, exit)",
     ["ArrayDeleter", "destroy", "~CallResult", "exit", "_dl_fini", "do_exit", "exit_mmap"]),
    ("start-up (dynamic linking, options)", ["_dl_start", "_dl_init", "dl_main", "CLI::"]),
]

# Within the JSON reading: releasing the reader's own intermediate values, making host
# arrays, converting numbers, copying keys (and looking for repeated ones), assembling
# objects and lists from the reader's nodes, and else the tokenizer (the quicker reader of
# texts held in a std::string, or RapidJSON's where it gives up).
JSON_PARTS = [
    ("reader's intermediate values released",
     ["~Node", "~ObjectValue", "~Frame", "~Member", "~ListValue", "~Item", "~Builder", "~vector", "~Mapped"]),
    ("host arrays made", ["make_string", "make_scalar", "make_double", "new_array", "struct_of",
                          "struct_array_of", "adopt", "kzCalloc", "kzMalloc", "cell_of"]),
    ("numbers converted (from_chars)", ["from_chars", "Builder::RawNumber"]),
    ("keys copied and checked for repeats", ["Builder::Key"]),
    ("objects and lists assembled from nodes", ["Builder::", "map_node", "map_list", "namespace)::append",
                                                "namespace)::unpack"]),
]

PAGE_FAULT = ("asm_exc_page_fault", "exc_page_fault")


def samples(stream):
    """The frames of each sample, leaf first, as (function, dso)."""
    frames = []
    for line in stream:
        line = line.rstrip("\n")
        if not line.strip():
            if frames:
                yield frames
            frames = []
            continue
        if not line.startswith((" ", "\t")):
            continue  # the sample's header line
        parts = line.strip().split(None, 1)
        if len(parts) < 2:
            continue
        rest = parts[1]
        dso = ""
        if rest.endswith(")") and " (" in rest:
            rest, dso = rest.rsplit(" (", 1)
            dso = dso[:-1]
        frames.append((rest, dso))
    if frames:
        yield frames


def with_dsos(frames):
    """Inlined frames take the library of the function they were inlined into."""
    out = list(frames)
    outer = ""
    for i in range(len(out) - 1, -1, -1):
        f, dso = out[i]
        if dso == "inlined":
            out[i] = (f, outer)
        else:
            outer = dso
    return out


def names(frames, words):
    return any(w in f for f, _ in frames for w in words)


# C library functions, which perf may show as inlined into their callers.
LIBC = ("__mem", "__str", "_int_", "__GI_", "__libc", "malloc", "cfree", "free", "unlink_chunk")


def call_part(frames):
    """Within the plug-in call: the text returned (the finished HTML made the char array
    that vlxFunction hands back: measured and lent, or copied), or else the innermost frame of our own code
    decides: the host's allocator, the host's array interface, or the plug-in's code."""
    for i, (f, _) in enumerate(frames):
        if f == "vxCreateString" and i + 1 < len(frames) and frames[i + 1][0] == "vlxFunction":
            return "the HTML handed back as a char array (vxCreateString)"
    for f, dso in frames:
        if f.startswith(LIBC):
            continue
        if "libvorlan" in dso:
            return "host allocator (kz*)" if f.startswith("kz") else "host array interface (vx*)"
        if "html_table.so" in dso:
            return "plug-in's own code"
    return "plug-in's own code"


def main():
    hz = float(sys.argv[1]) if len(sys.argv) > 1 else 1000.0
    total = 0
    by_step = {}
    faults = {}
    for frames in samples(sys.stdin):
        frames = with_dsos(frames)
        total += 1
        step = "other"
        for name, words in STEPS:
            if names(frames, words):
                step = name
                break
        if step == "JSON to host arrays":
            part = "the tokenizer"
            for name, words in JSON_PARTS:
                if names(frames, words):
                    part = name
                    break
            step = step + ": " + part
        elif step == "plug-in call":
            step = step + ": " + call_part(frames)
        by_step[step] = by_step.get(step, 0) + 1
        if names(frames, PAGE_FAULT):
            faults[step] = faults.get(step, 0) + 1
    if total == 0:
        print("no samples", file=sys.stderr)
        return 1
    print("| step | ms | share | of it page faults (ms) |")
    print("|---|---:|---:|---:|")

    def row(step, n):
        print("| %s | %.0f | %.1f%% | %.0f |" % (step, n / hz * 1000, 100.0 * n / total,
                                                faults.get(step, 0) / hz * 1000))

    # Every step, those without samples too; the parts of a step as they came.
    for name, _ in STEPS + [("other", [])]:
        parts = sorted((s for s in by_step if s.startswith(name + ": ")), key=lambda s: -by_step[s])
        if parts:
            for step in parts:
                row(step, by_step[step])
        else:
            row(name, by_step.get(name, 0))
    fault_total = sum(faults.values())
    print("| **total** | **%.0f** | 100%% | **%.0f** |" % (total / hz * 1000, fault_total / hz * 1000))
    return 0


if __name__ == "__main__":
    sys.exit(main())
