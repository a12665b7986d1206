// structure-tree.js BOOK.pdf (run by "mutool run"): checks that the PDF's structure tree is well
// formed: every MCID of every page's content is reached from the tree
// exactly once, the parent tree maps each back to the element that holds
// it, and each link annotation's StructParent leads to its Link element.
// Prints "ok <MCIDs> <elements>" or one line per fault.
var doc = new PDFDocument(scriptArgs[0]);
// A missing key reads as undefined or as a null object.
function absent(value) { return value === undefined || value === null || value.isNull(); }
function nameOf(value) { return absent(value) ? "" : value.toString(); }
var faults = [];
var catalog = doc.getTrailer().get("Root");
var root = catalog.get("StructTreeRoot");
if (absent(root) || !root.isDictionary()) { print("no structure tree"); quit(); }
if (absent(catalog.get("MarkInfo")) || !catalog.get("MarkInfo").get("Marked").valueOf()) faults.push("MarkInfo Marked is not true");
var pageCount = doc.countPages();
var pageIndex = {};
var drawn = {};           // "page:mcid" -> true, from the content streams
for (var p = 0; p < pageCount; ++p) {
  var page = doc.findPage(p);
  pageIndex[page.toString()] = p;
  var contents = page.get("Contents");
  var text = "";
  var streams = contents.isArray() ? contents : [contents];
  for (var c = 0; c < streams.length; ++c) {
    var bytes = contents.isArray() ? contents.get(c).readStream() : contents.readStream();
    var chunk = [];
    for (var b = 0; b < bytes.length; ++b) chunk.push(String.fromCharCode(bytes[b]));
    text += chunk.join("");
  }
  var re = /\/MCID\s+(\d+)\s*>>\s*BDC/g, m;
  while ((m = re.exec(text)) !== null) {
    var key = p + ":" + m[1];
    if (drawn[key]) faults.push("MCID " + m[1] + " twice on page " + (p + 1));
    drawn[key] = true;
  }
}
var reached = {};          // "page:mcid" -> element
var elements = 0;
var stack = absent(root.get("K")) ? [] : [[root.get("K"), null, -1]];
while (stack.length) {
  var step = stack.pop(), kid = step[0], parent = step[1], pg = step[2];
  if (kid.isArray()) { for (var i = kid.length - 1; i >= 0; --i) stack.push([kid.get(i), parent, pg]); continue; }
  var key = null;
  if (kid.isNumber()) key = pg + ":" + kid.valueOf();
  else if (kid.isDictionary() && nameOf(kid.get("Type")) == "/MCR") {
    var mp = absent(kid.get("Pg")) ? pg : pageIndex[kid.get("Pg").toString()];
    key = mp + ":" + kid.get("MCID").valueOf();
  } else if (kid.isDictionary() && nameOf(kid.get("Type")) == "/OBJR") {
    var sp = kid.get("Obj").get("StructParent");
    var back = null;
    var nums = root.get("ParentTree").get("Nums");
    for (var n = 0; n < nums.length; n += 2) if (nums.get(n).valueOf() == sp.valueOf()) back = nums.get(n + 1);
    if (!back || back.toString() != parent.toString()) faults.push("annotation " + kid.get("Obj") + " does not lead back to its element");
    continue;
  } else if (kid.isDictionary()) {
    ++elements;
    if (parent && kid.get("P").toString() != parent.toString()) faults.push("element " + kid + " names another parent");
    var kpg = absent(kid.get("Pg")) ? pg : pageIndex[kid.get("Pg").toString()];
    if (!absent(kid.get("K"))) stack.push([kid.get("K"), kid, kpg]);
    continue;
  } else continue;
  if (reached[key]) faults.push("MCID " + key + " reached twice");
  reached[key] = parent;
  if (!drawn[key]) faults.push("MCID " + key + " is in the tree but on no page");
}
var count = 0;
var nums = root.get("ParentTree").get("Nums");
var byKey = {};
for (var n = 0; n < nums.length; n += 2) byKey[nums.get(n).valueOf()] = nums.get(n + 1);
for (var key in drawn) {
  ++count;
  if (!reached[key]) { faults.push("MCID " + key + " is not in the tree"); continue; }
  var parts = key.split(":");
  var page = doc.findPage(+parts[0]);
  var array = byKey[page.get("StructParents").valueOf()];
  if (!array || array.get(+parts[1]).toString() != reached[key].toString())
    faults.push("the parent tree does not map MCID " + key + " back");
}
if (faults.length) { for (var f = 0; f < faults.length && f < 20; ++f) print(faults[f]); }
else print("ok " + count + " " + elements);
