// The test build's hooks, linked in front of the program's script (--pre-js) of the test build of the pages
// only; the pages users host have none. Read from the page's query:
//   ?ticks=N            the program's clock held at N milliseconds (pictures at fixed animation states);
//   ?without=NAME       data/NAME taken away before the program starts (how a missing file looks);
//   ?replace=NAME:URL   data/NAME replaced by the bytes fetched from URL (how a broken or hostile one looks);
//   ?load-timeout=S     loading counts as failed after S seconds without progress (the page's bound, shortened).
// without and replace may be repeated.
(function () {
  var query = new URLSearchParams(location.search);
  var ticks = query.has('ticks') ? Number(query.get('ticks')) : -1;
  vantryPage.heldTicks = function () { return ticks; };
  if (query.has('load-timeout')) vantryPage.loadTimeout = Number(query.get('load-timeout'));
  var replacements = [];
  var preRun = Module['preRun'] || [];
  Module['preRun'] = (typeof preRun === 'function' ? [preRun] : preRun).concat([function () {
    query.getAll('replace').forEach(function (entry) {
      var colon = entry.indexOf(':');
      var name = entry.slice(0, colon), url = entry.slice(colon + 1);
      addRunDependency('replace ' + name);
      fetch(url).then(function (response) {
        if (!response.ok) throw new Error('HTTP ' + response.status);
        return response.arrayBuffer();
      }).then(function (bytes) {
        replacements.push([name, new Uint8Array(bytes)]);
        removeRunDependency('replace ' + name);
      }, function (error) { vantryPage.fail('the test hook could not fetch ' + url + ': ' + error); });
    });
  }]);
  var initialized = Module['onRuntimeInitialized'];
  Module['onRuntimeInitialized'] = function () {
    query.getAll('without').forEach(function (name) {
      try { FS.unlink('/data/' + name); } catch (e) {}
    });
    replacements.forEach(function (replacement) { FS.writeFile('/data/' + replacement[0], replacement[1]); });
    if (initialized) initialized();
  };
})();
