// The floor frame of a web page: the same frame as the program's, drawn by plain WebGL 2 calls from a
// requestAnimationFrame loop, with nothing of the program, its OpenGL layer or WebAssembly in between.
//
// Run in a program's page (bench/web_floor.py adds it before the page's own scripts), it counts the page's
// WebGL calls from the start. With window.vantryFloorWarmUp set (a number of frames), once the program has
// presented that many frames, it records the
// calls of one frame (between two frames the program presents), stops the program (its next frame never
// comes), and from then on draws that frame again each animation frame, reduced to what a page written by
// hand for that one frame sends:
//   - state (enables, blend, depth and colour masks, viewport, clear values, the program, texture bindings
//     and parameters, uniforms, constant attributes) only where the frame changes it, taking the frame as
//     one of a steady run (the state at its start is the state at its end);
//   - each draw's vertex attributes and index buffer, as the page had them bound at that draw (followed from
//     the page's start, since a page may set them up frames before), as a vertex array object made once,
//     bound where the draw's differ from the last draw's;
//   - no buffer upload, but for a buffer given new contents more than once in the frame;
//   - no queries.
// The shaders, textures, buffers and framebuffers are the program's own, made by its first frames. The
// counts (window.vantryCalls: calls by name, bufferData bytes) go on through the floor's frames, and the
// page's frame counter (vantryPage.frameCount, frameTimes) counts the floor's frames.
(function () {
  'use strict';
  var proto = WebGL2RenderingContext.prototype;
  var counts = {}, original = {};
  var live = {buffer: 0, texture: 0, program: 0, shader: 0, framebuffer: 0};
  var floor = window.vantryFloor = {warmUpFrames: window.vantryFloorWarmUp || Infinity, state: 'counting', frame: null, replayed: 0, error: null};
  var recording = null, context = null;
  window.vantryCalls = {counts: counts, live: live, uploadBytes: 0};
  var GL = WebGL2RenderingContext;
  var drawCalls = {drawArrays: 1, drawElements: 1, drawArraysInstanced: 1, drawElementsInstanced: 1,
                   drawRangeElements: 1, clear: 1};
  // The vertex array objects' state, followed from the page's start: a frame's draw reads the attributes of
  // the one bound, set up in whatever frame it was (a page that sets each up once sends no attribute call
  // in the frame recorded).
  var vertexArrayCalls = {bindVertexArray: 1, bindBuffer: 1, vertexAttribPointer: 1, vertexAttribIPointer: 1,
                          enableVertexAttribArray: 1, disableVertexAttribArray: 1, deleteVertexArray: 1};
  var vertexArrays = new Map(), boundArray = null, arrayBufferBound = null;
  function vertexArrayState(vao) {
    if (!vertexArrays.has(vao)) vertexArrays.set(vao, {attributes: [], elementBuffer: null});
    return vertexArrays.get(vao);
  }
  function trackVertexArrays(name, a) {
    var state = vertexArrayState(boundArray), index = a[0];
    switch (name) {
    case 'bindVertexArray': boundArray = a[0]; return;
    case 'deleteVertexArray': vertexArrays.delete(a[0]); if (boundArray === a[0]) boundArray = null; return;
    case 'bindBuffer':
      if (a[0] === GL.ELEMENT_ARRAY_BUFFER) state.elementBuffer = a[1]; else if (a[0] === GL.ARRAY_BUFFER) arrayBufferBound = a[1];
      return;
    }
    var attribute = state.attributes[index] || (state.attributes[index] = {enabled: false, pointer: null});
    if (name === 'enableVertexAttribArray') attribute.enabled = true;
    else if (name === 'disableVertexAttribArray') attribute.enabled = false;
    else attribute.pointer = [name, arrayBufferBound, Array.prototype.slice.call(a, 1)];
  }
  function boundVertexArray() {
    var state = vertexArrayState(boundArray);
    return {attributes: state.attributes.map(function (a) { return a && {enabled: a.enabled, pointer: a.pointer}; }),
            elementBuffer: state.elementBuffer};
  }
  Object.getOwnPropertyNames(proto).forEach(function (name) {
    var d = Object.getOwnPropertyDescriptor(proto, name);
    if (typeof d.value !== 'function') return;
    var f = original[name] = d.value;
    var made = /^(create|delete)(Buffer|Texture|Program|Shader|Framebuffer)$/.exec(name);
    counts[name] = 0;
    proto[name] = function () {
      counts[name]++;
      context = this;
      if (made) live[made[2].toLowerCase()] += made[1] === 'create' ? 1 : -1;
      if (name === 'bufferData' || name === 'bufferSubData') window.vantryCalls.uploadBytes += uploadBytes(name, arguments);
      if (vertexArrayCalls[name]) trackVertexArrays(name, arguments);
      if (recording) {
        var call = [name, copyArguments(name, arguments)];
        if (drawCalls[name] && name !== 'clear') call.push(boundVertexArray());
        recording.push(call);
      }
      return f.apply(this, arguments);
    };
  });
  function uploadBytes(name, args) {
    var at = name === 'bufferData' ? 1 : 2, data = args[at];
    if (typeof data === 'number') return data;
    if (!ArrayBuffer.isView(data)) return data ? data.byteLength : 0;
    var offset = name === 'bufferData' ? 3 : 3, length = args.length > offset + 1 ? args[offset + 1] : undefined;
    if (length === undefined) length = data.length - (args.length > offset ? args[offset] : 0);
    return length * data.BYTES_PER_ELEMENT;
  }
  // The arguments as the call reads them, views of WebAssembly memory copied (they change after the call):
  // a view given with a source offset and length (WebGL 2's overloads, as Emscripten calls them with the
  // whole heap) becomes a copy of that part alone.
  function copyArguments(name, args) {
    var list = Array.prototype.slice.call(args);
    if (name === 'bufferData' && ArrayBuffer.isView(list[1])) {
      var offset = list.length > 3 ? list[3] : 0, length = list.length > 4 ? list[4] : list[1].length - offset;
      return [list[0], list[1].slice(offset, offset + length), list[2]];
    }
    for (var i = 0; i < list.length; ++i) {
      if (!ArrayBuffer.isView(list[i])) continue;
      if (typeof list[i + 1] === 'number') {
        var from = list[i + 1], count = typeof list[i + 2] === 'number' ? list[i + 2] : list[i].length - from;
        list.splice(i, typeof list[i + 2] === 'number' ? 3 : 2, list[i].slice(from, from + count));
      } else {
        list[i] = list[i].slice();
      }
    }
    return list;
  }

  // The page's frames: the floor records between two frames the program presents.
  function watchPage() {
    if (typeof vantryPage === 'undefined') { setTimeout(watchPage, 10); return; }
    var wait = vantryPage.waitForFrame;
    vantryPage.waitForFrame = function () {
      if (floor.state === 'counting' && vantryPage.presented >= floor.warmUpFrames) {
        floor.state = 'recording';
        recording = [];
      } else if (floor.state === 'recording') {
        floor.frame = recording;
        recording = null;
        floor.state = 'replaying';
        try { startReplay(); } catch (e) { floor.error = String(e && e.stack || e); }
        return new Promise(function () {});  // the program waits for ever
      }
      return wait.apply(this, arguments);
    };
  }
  watchPage();


  // Walks the frame with a model of the state it sets; `emit` gets each call that changes the state (or
  // draws). Returns the model at the end.
  function walk(frame, start, emit) {
    var s = JSON.parse(JSON.stringify(start.plain));
    var objects = {program: start.program, framebuffer: start.framebuffer, units: start.units.slice(),
                   arrayBuffer: start.arrayBuffer, vao: start.vao};
    var attributes = start.attributes.map(function (a) { return Object.assign({}, a); });
    var elementBuffer = start.elementBuffer;
    var uploads = start.uploads;
    var parameters = start.parameters, uniforms = start.uniforms, constants = start.constants;
    var activeUnit = start.activeUnit;
    function setPlain(key, value, call) {
      var text = JSON.stringify(value);
      if (s[key] === text) return;
      s[key] = text;
      emit(call);
    }
    frame.forEach(function (call) {
      var name = call[0], a = call[1];
      if (/^(get|is|check)/.test(name)) return;
      switch (name) {
      case 'enable': case 'disable':
        return setPlain('cap' + a[0], name, call);
      case 'blendFunc': case 'blendFuncSeparate': case 'blendEquation': case 'depthFunc': case 'depthMask':
      case 'colorMask': case 'cullFace': case 'frontFace': case 'viewport': case 'clearColor': case 'clearDepth':
      case 'scissor': case 'pixelStorei':
        return setPlain(name + (name === 'pixelStorei' ? a[0] : ''), a, call);
      case 'useProgram':
        if (objects.program === a[0]) return;
        objects.program = a[0]; return emit(call);
      case 'bindFramebuffer':
        if (objects.framebuffer === a[1]) return;
        objects.framebuffer = a[1]; return emit(call);
      case 'activeTexture':
        activeUnit = a[0] - GL.TEXTURE0; return;  // sent with the binding or parameter that needs it
      case 'bindTexture':
        if (objects.units[activeUnit] === a[1]) return;
        objects.units[activeUnit] = a[1];
        return emit(['activeTexture', [GL.TEXTURE0 + activeUnit]], call);
      case 'texParameteri': case 'texParameterf': {
        var texture = objects.units[activeUnit];
        var key = a[1], entry = parameters.get(texture) || {};
        if (entry[key] === a[2]) return;
        entry[key] = a[2]; parameters.set(texture, entry);
        return emit(['activeTexture', [GL.TEXTURE0 + activeUnit]], call);
      }
      case 'vertexAttrib4f': case 'vertexAttrib4fv': case 'vertexAttrib3f': case 'vertexAttrib2f':
      case 'vertexAttrib1f': {
        var value = JSON.stringify(a.slice(1).map(function (v) { return ArrayBuffer.isView(v) ? Array.from(v) : v; }));
        if (constants[a[0]] === name + value) return;
        constants[a[0]] = name + value; return emit(call);
      }
      case 'bindBuffer':
        if (a[0] === GL.ELEMENT_ARRAY_BUFFER) { elementBuffer = a[1]; return; }
        objects.arrayBuffer = a[1]; return;  // sent with an upload that needs it
      case 'vertexAttribPointer': case 'vertexAttribIPointer':
        attributes[a[0]].pointer = [name, objects.arrayBuffer, a.slice(1)]; return;
      case 'enableVertexAttribArray': attributes[a[0]].enabled = true; return;
      case 'disableVertexAttribArray': attributes[a[0]].enabled = false; return;
      case 'bindVertexArray': return;
      case 'bufferData': case 'bufferSubData': {
        var target = a[0] === GL.ELEMENT_ARRAY_BUFFER ? elementBuffer : objects.arrayBuffer;
        if (!uploads.keep.has(target)) return;
        return emit(['bindBuffer', [a[0], target]], call);
      }
      }
      if (name.indexOf('uniform') === 0) {
        var program = objects.program, forProgram = uniforms.get(program);
        if (!forProgram) { forProgram = new Map(); uniforms.set(program, forProgram); }
        var text = name + JSON.stringify(a.slice(1).map(function (v) { return ArrayBuffer.isView(v) ? Array.from(v) : v; }));
        if (forProgram.get(a[0]) === text) return;
        forProgram.set(a[0], text);
        return emit(call);
      }
      if (drawCalls[name] && name !== 'clear') emit(['vao', [attributeKey(call[2].attributes, call[2].elementBuffer)]], call);
      else emit(call);
    });
    return {plain: s, program: objects.program, framebuffer: objects.framebuffer, units: objects.units,
            arrayBuffer: objects.arrayBuffer, attributes: attributes, elementBuffer: elementBuffer, uploads: uploads,
            parameters: parameters, uniforms: uniforms, constants: constants, activeUnit: activeUnit, vao: null};
  }

  var bufferIds = new Map();
  function idOf(object) {
    if (object === null || object === undefined) return 0;
    if (!bufferIds.has(object)) bufferIds.set(object, bufferIds.size + 1);
    return bufferIds.get(object);
  }
  var vaos = new Map(), vaoSources = new Map();
  function attributeKey(attributes, elementBuffer) {
    var key = 'e' + idOf(elementBuffer) + attributes.map(function (a, i) {
      return a && a.enabled && a.pointer ? '|' + i + ':' + a.pointer[0] + idOf(a.pointer[1]) + ',' + a.pointer[2].join(',') : '';
    }).join('');
    if (!vaoSources.has(key))
      vaoSources.set(key, {attributes: attributes.map(function (a) { return {enabled: a && a.enabled, pointer: a && a.pointer}; }),
                           elementBuffer: elementBuffer});
    return key;
  }

  function startReplay() {
    var gl = context;
    var frame = floor.frame;
    var maxAttributes = original.getParameter.call(gl, GL.MAX_VERTEX_ATTRIBS);
    // Buffers given new contents more than once in the frame keep their uploads; others hold the frame's
    // contents already.
    var uploaded = new Map(), arrayBuffer = null, elementBuffer = null;
    frame.forEach(function (call) {
      if (call[0] === 'bindBuffer') {
        if (call[1][0] === GL.ELEMENT_ARRAY_BUFFER) elementBuffer = call[1][1]; else arrayBuffer = call[1][1];
      }
      if (call[0] === 'bufferData' || call[0] === 'bufferSubData') {
        var target = call[1][0] === GL.ELEMENT_ARRAY_BUFFER ? elementBuffer : arrayBuffer;
        uploaded.set(target, (uploaded.get(target) || 0) + 1);
      }
    });
    var keep = new Set();
    uploaded.forEach(function (n, buffer) { if (n > 1) keep.add(buffer); });
    var empty = {plain: {}, program: undefined, framebuffer: undefined, units: [], arrayBuffer: null,
                 attributes: [], elementBuffer: null, uploads: {keep: keep}, parameters: new Map(),
                 uniforms: new Map(), constants: {}, activeUnit: 0, vao: null};
    for (var i = 0; i < maxAttributes; ++i) empty.attributes.push({enabled: false, pointer: null});
    // The state at the frame's start is the state at its end: walk it once for the end, then again for the
    // calls a steady run needs.
    var end = walk(frame, empty, function () {});
    var calls = [];
    var lastVao = null, lastUnit = -1;
    walk(frame, end, function () {
      for (var i = 0; i < arguments.length; ++i) {
        var call = arguments[i];
        if (call[0] === 'vao') {
          if (call[1][0] === lastVao) continue;
          lastVao = call[1][0];
        } else if (call[0] === 'activeTexture') {
          if (call[1][0] === lastUnit) continue;
          lastUnit = call[1][0];
        }
        calls.push(call);
      }
    });
    // The vertex array objects, one per layout of attributes the draws use.
    vaoSources.forEach(function (source, key) {
      var vao = original.createVertexArray.call(gl);
      original.bindVertexArray.call(gl, vao);
      source.attributes.forEach(function (a, index) {
        if (!a.enabled || !a.pointer) return;
        original.bindBuffer.call(gl, GL.ARRAY_BUFFER, a.pointer[1]);
        original[a.pointer[0]].apply(gl, [index].concat(a.pointer[2]));
        original.enableVertexAttribArray.call(gl, index);
      });
      original.bindBuffer.call(gl, GL.ELEMENT_ARRAY_BUFFER, source.elementBuffer);
      vaos.set(key, vao);
    });
    original.bindVertexArray.call(gl, null);
    // The first floor frame starts from the end of the program's frame, but for the vertex array, the active
    // unit and the array buffer that the walk left out: set those as the steady frame expects them.
    var steady = calls.map(function (call) {
      if (call[0] === 'vao') return ['bindVertexArray', [vaos.get(call[1][0])]];
      return call;
    });
    var first = steady.findIndex(function (call) { return call[0] === 'activeTexture'; });
    if (lastUnit >= 0 && first >= 0 && steady[first][1][0] !== lastUnit) original.activeTexture.call(gl, lastUnit);
    floor.calls = steady.length;
    floor.callNames = steady.map(function (call) { return call[0]; });
    function draw(time) {
      for (var i = 0; i < steady.length; ++i) gl[steady[i][0]].apply(gl, steady[i][1]);
      floor.replayed++;
      vantryPage.frameCount++;
      vantryPage.presented++;
      vantryPage.frameTimes.push(time);
      if (vantryPage.frameTimes.length > 600) vantryPage.frameTimes.shift();
      requestAnimationFrame(draw);
    }
    requestAnimationFrame(draw);
  }
})();
