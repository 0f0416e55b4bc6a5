"""The Python reference on the messages of BM_SmallMessagesThroughMemory:
100,000 messages of five string parameters encoded and decoded; prints
messages per second."""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "net", "reference"))
import message_ref as ref  # noqa: E402

COUNT = 100000
messages = [[("s", "id", str(i)), ("s", "name", "item"), ("s", "path", "/data/a\\b"),
             ("s", "state", "ready\nnext"), ("s", "value", "3.25")] for i in range(COUNT)]
start = time.perf_counter()
data = b"".join(ref.encode_message("Update", 1, 0, p, ref.UTF8) for p in messages)
reader = ref.Reader(data, ref.UTF8)
for _ in range(COUNT):
    ref.decode_message(data, ref.UTF8, reader=reader)
elapsed = time.perf_counter() - start
print("python reference: %d messages in %.2f s, %.0f messages/s" % (COUNT, elapsed, COUNT / elapsed))
