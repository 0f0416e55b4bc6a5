'use strict';
// Loads the engine addon (XMLSCRIPT_ENGINE) and the plug-in (XMLSCRIPT_PLUGIN,
// skipped when empty) into this process and exports the engine object. The
// plug-in's classes are globals from then on.
const path = require('path');

const enginePath = process.env.XMLSCRIPT_ENGINE;
if (!enginePath) throw new Error('XMLSCRIPT_ENGINE is not set: run the test through ctest');
const engine = require(path.resolve(enginePath));

const pluginPath = process.env.XMLSCRIPT_PLUGIN;
if (pluginPath) {
  const answer = engine.loadExtension(path.resolve(pluginPath));
  if (!answer) throw new Error(`the plug-in '${pluginPath}' refused to load`);
}

module.exports = engine;
