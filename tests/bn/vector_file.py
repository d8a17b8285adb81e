"""The writer the bn table generators share: header comment lines, then
[section] headings and blank-line separated KEY = value cases."""


def write(path, header, cases):
    with open(path, "w") as f:
        for line in header:
            f.write("# %s\n" % line)
        section = None
        for s, kv in cases:
            if s != section:
                f.write("\n[%s]\n" % s)
                section = s
            f.write("\n")
            for k, v in kv.items():
                f.write("%s = %s\n" % (k, v))
