"""parse_whole.py DOC: pyexpat parses DOC read whole, in one Parse call,
with handlers that only count; prints the counts."""
import sys
import xml.parsers.expat

counts = {"start": 0, "end": 0, "text": 0}


def start(name, attrs):
    counts["start"] += 1


def end(name):
    counts["end"] += 1


def text(data):
    counts["text"] += 1


with open(sys.argv[1], "rb") as f:
    data = f.read()
parser = xml.parsers.expat.ParserCreate("UTF-8")
parser.StartElementHandler = start
parser.EndElementHandler = end
parser.CharacterDataHandler = text
parser.Parse(data, True)
print(f"events start={counts['start']} end={counts['end']} text={counts['text']}")
