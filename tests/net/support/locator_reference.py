"""Reference split of request locators with urllib.parse.

For each locator given as an argument, prints one line of tab-separated
fields: hostname, port, root, script, query, then name=value for every
parameter (decoded), in order.
"""
import sys
from urllib.parse import parse_qsl, unquote_plus, urlsplit

for url in sys.argv[1:]:
    parts = urlsplit(url)
    netloc = parts.netloc
    host, _, port = netloc.rpartition(":") if ":" in netloc else (netloc, "", "80")
    path = parts.path[1:]
    root, _, script = path.partition("/")
    fields = [host, port, "/" + root, unquote_plus(script), parts.query]
    fields += ["%s=%s" % (n, v) for n, v in parse_qsl(parts.query, keep_blank_values=True)]
    sys.stdout.buffer.write(("\t".join(fields) + "\n").encode("utf-8"))
