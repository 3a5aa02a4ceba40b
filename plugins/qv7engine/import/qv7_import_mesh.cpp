// The meshes of one imported node as one renderer mesh: a sub-mesh each,
// own vertex data, static write-only buffers filled once. A load makes it
// an entity; a conversion writes it under "meshes" with its `entity`
// element. The mesh leaves the renderer's registry with this object.
#include <OgreHardwareBufferManager.h>
#include <OgreLodConfig.h>
#include <OgreMaterialManager.h>
#include <OgreMeshLodGenerator.h>
#include <OgreMeshManager.h>
#include <OgreMeshSerializer.h>
#include <OgrePixelCountLodStrategy.h>
#include <OgreSkeletonManager.h>
#include <OgreSubMesh.h>
#include <tinyxml2.h>

#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/import/qv7_import_walk.h"
#include "plugins/qv7engine/import/qv7_string_cleaner.h"

namespace QV7 {

namespace {

std::string clean(const std::string& name) { return ALStringCleaner::cleanString(name, true, true, true, true); }

// Assimp keeps points as one-index faces: such a mesh has no triangle.
bool isPointMesh(const aiMesh* m)
{
  // The primitive types are a bit mask compared for equality, so a mesh that mixes points with
  // triangles is not a point mesh. The null and zero tests come first, which lets makeIndexBuffer
  // read the face array without checks of its own.
  return !m->mFaces || m->mNumFaces == 0 || m->mPrimitiveTypes == aiPrimitiveType_POINT;
}

unsigned int texCoordSets(const aiMesh* m)
{
  unsigned int n = 0;
  for (unsigned int k = 0; k < AI_MAX_NUMBER_OF_TEXTURECOORDS; k++)
    if (m->HasTextureCoords(k)) n++;
  return n;
}

// Counting stops at the first absent set: with sets 0, 1 and 3 present the result is 2.
unsigned int leadingColourSets(const aiMesh* m)
{
  unsigned int n = 0;
  while (n < AI_MAX_NUMBER_OF_COLOR_SETS && m->HasVertexColors(n)) n++;
  return n;
}

// Elements are compared by position in the list, so the same elements in another order count as a
// different declaration. For organise that only means one more rebuild of the buffers, while a
// false match would leave the old layout in place.
bool sameDeclaration(const Ogre::VertexDeclaration* a, const Ogre::VertexDeclaration* b)
{
  if (a->getElementCount() != b->getElementCount()) return false;
  for (size_t i = 0; i < a->getElementCount(); i++) {
    const Ogre::VertexElement* x = a->getElement(static_cast<unsigned short>(i));
    const Ogre::VertexElement* y = b->getElement(static_cast<unsigned short>(i));
    if (x->getSource() != y->getSource() || x->getOffset() != y->getOffset() || x->getType() != y->getType() ||
        x->getSemantic() != y->getSemantic() || x->getIndex() != y->getIndex())
      return false;
  }
  return true;
}

// The answer is for the mesh as a whole: one point sub-mesh, or one without normals, and no
// sub-mesh gets built tangents. Texture coordinates are present in what makeVertexBuffer declares,
// since it adds a zero set when the source has none.
bool tangentsBuildable(const Ogre::MeshPtr& mesh)
{
  if (mesh->getNumSubMeshes() == 0) return false;
  for (const Ogre::SubMesh* sub : mesh->getSubMeshes()) {
    if (sub->operationType != Ogre::RenderOperation::OT_TRIANGLE_LIST || !sub->indexData->indexBuffer) return false;
    const Ogre::VertexDeclaration* d = sub->vertexData->vertexDeclaration;
    if (!d->findElementBySemantic(Ogre::VES_NORMAL) || !d->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES))
      return false;
  }
  return true;
}

// Turns the root's forwarding of renderer log lines off for a scope.
class LogSwitch {
 public:
  // The former state is saved, not assumed to be on, so switches may nest. Without a root the
  // saved value is false and both ends do nothing.
  LogSwitch() : root_(SRoot::getSingletonPtr()), saved_(root_ && root_->GetLogEnable())
  {
    if (root_) root_->SetLogEnable(false);
  }
  // Restoring in the destructor covers the paths that leave the scope by an exception as well.
  ~LogSwitch()
  {
    if (root_) root_->SetLogEnable(saved_);
  }
  LogSwitch(const LogSwitch&) = delete;
  LogSwitch& operator=(const LogSwitch&) = delete;

 private:
  SRoot* root_;
  bool saved_;
};

}  // namespace

ALMesh::ALMesh(const aiNode* node, ALScene* walk) : node_(node), walk_(walk) {}

// A manual mesh that nothing loaded frees no sub-mesh, pose or animation
// when it unloads: they go here. An entity's mesh is loaded and frees its own.
void ALMesh::release()
{
  if (!mesh_) return;
  if (!mesh_->isLoaded()) {
    while (mesh_->getNumSubMeshes() > 0) mesh_->destroySubMesh(static_cast<unsigned short>(mesh_->getNumSubMeshes() - 1));
    mesh_->removeAllAnimations();
    mesh_->removeAllPoses();
  }
  // Removal goes by handle and must precede the reset, which drops the pointer the handle is read
  // from. It also frees the mesh name for a later createManual.
  Ogre::MeshManager::getSingleton().remove(mesh_->getHandle());
  mesh_.reset();
}

ALMesh::~ALMesh() { release(); }

// The name becomes the registry key, the file name under "meshes" and the default entity name, so
// all of them derive from this one cleaned string.
std::string ALMesh::meshName() const
{
  std::string n = node_->mName.C_Str();
  // Drops the last 22 characters of a name containing "Ifc": one of 30 keeps its first 8. The size
  // test keeps the subtraction from wrapping below zero, and a name of exactly 22 becomes empty
  // and takes the scene's name on the next line.
  if (n.find("Ifc") != std::string::npos && n.size() > 21) n.resize(n.size() - 22);
  if (n.empty()) return clean(walk_->getSceneName());
  // A one-character node name in a one-mesh model is prefixed with the scene's name, so node "a"
  // of scene "chair" gives "chair_a" before cleaning.
  if (n.size() == 1 && walk_->getAiScene()->mNumMeshes == 1) return clean(walk_->getSceneName() + "_" + n);
  return clean(n);
}

// Returns -1 for a mesh without an entry, so callers must test the sign before using the result as
// an index.
int ALMesh::findSubMeshIndexByMeshPointer(const aiMesh* mesh) const
{
  const auto it = subMeshes_.find(mesh);
  return it == subMeshes_.end() ? -1 : it->second;
}

// Takes vertex positions from makeVertexBuffer and morph target positions from
// createMorphTargetForSubMesh, so the box also encloses a fully applied target. The radius is
// measured from the origin, not from the box's centre: the point (3, 4, 0) alone gives 5.
void ALMesh::updateBounds(const Ogre::Vector3& p)
{
  if (bounds_.isNull())
    bounds_.setExtents(p, p);
  else
    bounds_.merge(p);
  radius_ = std::max(radius_, p.length());
}

// The order matters: the skeleton precedes the sub-meshes because assignBones needs it, poses
// precede the animations that refer to them, and the source mesh may be freed only after both.
// Bounds, tangents and the final vertex layout come last because they depend on the filled buffers
// and the animation types.
Ogre::MeshPtr ALMesh::generateMesh()
{
  const std::string name = meshName();
  try {
    // createManual throws when the group already has a mesh of this name. The handler then returns
    // mesh_ as it stood, null for a fresh object, which load and convert report as null and false.
    mesh_ = Ogre::MeshManager::getSingleton().createManual(name, walk_->getRessourceGroup());
  } catch (const Ogre::Exception&) {
    return mesh_;
  }
  const aiScene* scene = walk_->getAiScene();
  // One mesh with bones is enough, and the loop ends at the first. The index check guards against
  // node entries beyond the scene's mesh array.
  for (unsigned int l = 0; l < node_->mNumMeshes && !hasSkeleton_; l++) {
    const aiMesh* m = node_->mMeshes[l] < scene->mNumMeshes ? scene->mMeshes[node_->mMeshes[l]] : nullptr;
    hasSkeleton_ = m && m->mNumBones > 0;
  }
  // May be null, so later steps test skeleton_ along with hasSkeleton_.
  skeleton_ = walk_->getOrCreateSharedSkeleton(node_, name);
  if (skeleton_) {
    builder_ = ALSkeleton(walk_, skeleton_, node_);
    walk_->processAnimationsForSkeleton(skeleton_, node_);
  }
  generateSubMesh(mesh_);
  processMorphTargets();
  processMorphAnimations();
  releaseSingleImportedMesh();

  Ogre::AxisAlignedBox box = mesh_->getBounds();
  {
    LogSwitch quiet;
    if (hasSkeleton_ && skeleton_) try {
      mesh_->setSkeletonName(skeleton_->getName());
    } catch (const Ogre::Exception&) {
      // The mesh stays without its skeleton.
    }
    if (box.isNull()) {
      box = bounds_;
      // With no vertices bounds_ is still a null box. Setting the extents from its own corners
      // turns it into a finite one, so the mesh does not end up with null bounds.
      box.setExtents(box.getMinimum(), box.getMaximum());
    } else if (box.isFinite()) {
      box.merge(bounds_);
    }
    // OGRE's tangent builder leaves a buffer locked when it throws: it is
    // only asked for indexed triangles with normals.
    if (tangentsBuildable(mesh_)) try {
      unsigned short source = 0;
      unsigned short index = 0;
      // True means the vertices already carry tangents, such as those copied by makeVertexBuffer,
      // and these are kept. Otherwise the call fills in the source and index that
      // buildTangentVectors is given.
      if (!mesh_->suggestTangentVectorBuildParams(Ogre::VES_TANGENT, source, index))
        mesh_->buildTangentVectors(Ogre::VES_TANGENT, source, index, false, false, false);
    } catch (const Ogre::Exception&) {
      // The mesh stays without tangents.
    }
  }
  // The false argument leaves out the renderer's padding, so the box stays as tight as the
  // collected points.
  mesh_->_setBounds(box, false);
  mesh_->_setBoundingSphereRadius(radius_);
  // Poses and tracks are complete here, and the organise calls below pass these animation types on
  // to choose a layout.
  mesh_->_determineAnimationTypes();

  if (mesh_->sharedVertexData)
    organise(mesh_->sharedVertexData, mesh_->hasSkeleton(),
             mesh_->getSharedVertexDataAnimationType() != Ogre::VAT_NONE,
             mesh_->getSharedVertexDataAnimationIncludesNormals());
  for (Ogre::SubMesh* sub : mesh_->getSubMeshes())
    if (sub->vertexData)
      organise(sub->vertexData, mesh_->hasSkeleton(), sub->getVertexAnimationType() != Ogre::VAT_NONE,
               sub->getVertexAnimationIncludesNormals());
  return mesh_;
}

// Lets the renderer propose the buffer layout for this kind of animation and rebuilds the buffers
// only if it differs from the present one.
void ALMesh::organise(Ogre::VertexData* data, bool skeletal, bool vertexAnimation, bool normals)
{
  if (data->vertexCount == 0) return;  // nothing to move, and no buffer of 0 vertices
  Ogre::VertexDeclaration* organised =
      data->vertexDeclaration->getAutoOrganisedDeclaration(skeletal, vertexAnimation, normals);
  if (sameDeclaration(data->vertexDeclaration, organised)) {
    // An unused proposal has no owner and must be destroyed here. In the other branch
    // reorganiseBuffers adopts it as the data's own declaration, so it must not be destroyed
    // there.
    Ogre::HardwareBufferManager::getSingleton().destroyVertexDeclaration(organised);
    return;
  }
  data->reorganiseBuffers(organised);
  // Regrouping can leave buffers that no element refers to; this drops their bindings.
  data->removeUnusedBuffers();
}

// Builds one sub-mesh for each of the node's usable meshes and refills both lookup maps, which the
// morph code uses to get from a channel's name to a mesh and on to its sub-mesh.
void ALMesh::generateSubMesh(const Ogre::MeshPtr& mesh)
{
  subMeshes_.clear();
  meshesByName_.clear();
  const std::vector<std::string> materials = walk_->getMaterialNames();
  aiScene* scene = walk_->getAiScene();
  for (unsigned int l = 0; l < node_->mNumMeshes; l++) {
    const unsigned int index = node_->mMeshes[l];
    aiMesh* m = index < scene->mNumMeshes ? scene->mMeshes[index] : nullptr;
    if (!m) continue;
    Ogre::SubMesh* sub = mesh->createSubMesh(clean(m->mName.C_Str()));
    sub->operationType =
        isPointMesh(m) ? Ogre::RenderOperation::OT_POINT_LIST : Ogre::RenderOperation::OT_TRIANGLE_LIST;
    // Own vertex data is what lets the morph code address a sub-mesh as pose target index + 1,
    // since target 0 means the shared vertices.
    sub->useSharedVertices = false;
    subMeshes_[m] = static_cast<int>(l);
    // Unnamed meshes get no entry, and when two meshes share a name the later one holds it.
    if (m->mName.length > 0) meshesByName_[m->mName.C_Str()] = m;
    // An index past the material list gives an empty name, and the sub-mesh then keeps its default
    // material.
    const std::string material = m->mMaterialIndex < materials.size() ? materials[m->mMaterialIndex] : "";
    if (!material.empty()) {
      Ogre::MaterialManager& manager = Ogre::MaterialManager::getSingleton();
      // The material must exist before setMaterialName looks it up, so an empty one is created if
      // needed. saveMesh later reads the name back from the sub-mesh.
      if (!manager.getByName(material, walk_->getRessourceGroup()))
        manager.create(material, walk_->getRessourceGroup());
      sub->setMaterialName(material, Ogre::RGN_AUTODETECT);
    }
    // Baking rewrites the source vertices in place, so it has to come before makeVertexBuffer
    // copies them.
    if (m->mNumBones > 0) bakeBindPose(m);
    // Must come first of the three: it creates the vertex data that makeVertexBuffer declares its
    // elements on and assignBones takes the vertex count from.
    makeIndexBuffer(m, sub);
    makeVertexBuffer(m, sub);
    assignBones(m, sub);
    // Turns the new assignments into blend indices and weights in the vertex data, so the buffers
    // and assignments must both be there.
    mesh->_updateCompiledBoneAssignments();
  }
}

// A one-mesh model is done with its mesh once its sub-mesh, poses and
// pose animations are built: before them its targets would be lost.
void ALMesh::releaseSingleImportedMesh()
{
  aiScene* scene = walk_->getAiScene();
  if (scene->mNumMeshes != 1 || scene->mRootNode->mNumChildren != 0) return;
  for (unsigned int l = 0; l < node_->mNumMeshes; l++) {
    const unsigned int index = node_->mMeshes[l];
    if (index >= scene->mNumMeshes || !scene->mMeshes[index]) continue;
    // Both map entries go before the mesh is deleted: the name is read from it, and a pointer left
    // in a map would dangle.
    meshesByName_.erase(scene->mMeshes[index]->mName.C_Str());
    subMeshes_.erase(scene->mMeshes[index]);
    delete scene->mMeshes[index];
    scene->mMeshes[index] = nullptr;
    // With the count at 0 the node's index no longer passes the range checks, so later loops skip
    // the freed slot.
    scene->mNumMeshes--;
    return;
  }
}

// The vertices as the bones put them at their nodes' pose: each weighted
// sum of (mesh node)^-1 x bone node x offset. A vertex no weight reaches
// keeps its place, and a node transform that cannot be inverted leaves
// the mesh as it is.
void ALMesh::bakeBindPose(aiMesh* m)
{
  const aiMatrix4x4 full = walk_->getFullTransform(node_);
  // The inverse below exists only for a non-zero determinant, so a node scaled to 0 on one axis
  // ends here with a message.
  if (full.Determinant() == 0.0f) {
    QV7ww.MMechostr(2, "Bind pose not baked into mesh %s: its node's transform cannot be inverted",
                    m->mName.C_Str());
    return;
  }
  const aiMatrix4x4 inverse = aiMatrix4x4(full).Inverse();
  const aiNode* root = walk_->getAiScene()->mRootNode;
  const bool normals = m->HasNormals();
  std::vector<aiVector3D> positions(m->mNumVertices, aiVector3D(0.0f, 0.0f, 0.0f));
  std::vector<aiVector3D> normalSums(normals ? m->mNumVertices : 0, aiVector3D(0.0f, 0.0f, 0.0f));
  std::vector<bool> reached(m->mNumVertices, false);
  for (unsigned int b = 0; b < m->mNumBones; b++) {
    const aiBone* bone = m->mBones[b];
    const aiNode* node = root->FindNode(bone->mName);
    if (!node || bone->mNumWeights == 0) continue;
    // Read from the right: the offset takes a vertex from mesh space to bone space, the bone
    // node's transform takes it to model space, and the inverse brings it back to the mesh node's
    // space.
    const aiMatrix4x4 skin = inverse * walk_->getFullTransform(node) * bone->mOffsetMatrix;
    // The 3x3 part carries no translation, which must not shift a normal.
    const aiMatrix3x3 turn(skin);
    for (unsigned int w = 0; w < bone->mNumWeights; w++) {
      const unsigned int v = bone->mWeights[w].mVertexId;
      if (v >= m->mNumVertices) continue;
      const float weight = bone->mWeights[w].mWeight;
      // Contributions add up over the bones: if one bone puts a vertex at x = 0 with weight 0.25
      // and another at x = 4 with weight 0.75, the sum is x = 3.
      positions[v] += weight * (skin * m->mVertices[v]);
      if (normals) normalSums[v] += weight * (turn * m->mNormals[v]);
      // Tells a vertex no bone touched from one whose sum happens to be zero; only the former
      // keeps its source position.
      reached[v] = true;
    }
  }
  for (unsigned int v = 0; v < m->mNumVertices; v++) {
    if (!reached[v]) continue;
    m->mVertices[v] = positions[v];
    if (normals) m->mNormals[v] = normalSums[v];
  }
}

// A mesh with bones hands each one found in the node tree to the builder. A mesh without bones is
// bound whole to the builder's root bone, so it moves rigidly with it.
void ALMesh::assignBones(const aiMesh* m, Ogre::SubMesh* sub)
{
  if (!skeleton_) return;
  const aiNode* root = walk_->getAiScene()->mRootNode;
  if (m->mNumBones > 0) {
    for (unsigned int b = 0; b < m->mNumBones; b++)
      if (const aiNode* node = root->FindNode(m->mBones[b]->mName)) builder_.addBone(node, m->mBones[b], sub);
    return;
  }
  const aiNode* top = builder_.getRootNode();
  if (!top) return;
  const std::string name = ALStringCleaner::normalizeBoneName(top->mName.C_Str());
  // Asking first matters because getBone throws for an unknown name.
  if (!skeleton_->hasBone(name)) return;
  const unsigned short handle = skeleton_->getBone(name)->getHandle();
  for (size_t v = 0; v < sub->vertexData->vertexCount; v++) {
    Ogre::VertexBoneAssignment assignment;
    assignment.vertexIndex = static_cast<unsigned int>(v);
    assignment.boneIndex = handle;
    assignment.weight = 1.0f;
    sub->addBoneAssignment(assignment);
  }
}

void ALMesh::makeIndexBuffer(const aiMesh* m, Ogre::SubMesh* sub)
{
  sub->vertexData = OGRE_NEW Ogre::VertexData();
  sub->vertexData->vertexStart = 0;
  sub->vertexData->vertexCount = m->mNumVertices;
  // Such a sub-mesh gets no index buffer and is drawn from its vertices in order;
  // tangentsBuildable checks for the missing buffer.
  if (isPointMesh(m) || m->mNumVertices == 0) return;
  // 65535 vertices still use 16-bit indices, 65536 switch to 32-bit.
  const bool wide = m->mNumVertices > 0xFFFF;
  sub->indexData->indexStart = 0;
  sub->indexData->indexCount = 3 * static_cast<size_t>(m->mNumFaces);
  sub->indexData->indexBuffer = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
      wide ? Ogre::HardwareIndexBuffer::IT_32BIT : Ogre::HardwareIndexBuffer::IT_16BIT, sub->indexData->indexCount,
      Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  Ogre::HardwareBufferLockGuard lock(sub->indexData->indexBuffer, Ogre::HardwareBuffer::HBL_DISCARD);
  // Both pointers start at the same memory, but only the one matching the buffer's index type is
  // written and advanced.
  uint32_t* wideOut = static_cast<uint32_t*>(lock.pData);
  uint16_t* narrowOut = static_cast<uint16_t*>(lock.pData);
  for (unsigned int f = 0; f < m->mNumFaces; f++) {
    const aiFace& face = m->mFaces[f];
    for (unsigned int k = 0; k < 3; k++) {
      // No index is read past the face's own; one past the vertices is 0.
      unsigned int i = k < face.mNumIndices ? face.mIndices[k] : 0;
      if (i >= m->mNumVertices) i = 0;
      if (wide)
        *wideOut++ = i;
      else
        *narrowOut++ = static_cast<uint16_t>(i);
    }
  }
}

// Source 0 interleaves position, normal, tangent, bitangent and colour; source 1 holds the texture
// coordinates. The write loop below advances plain pointers, so its order must match the order of
// the declared elements exactly.
void ALMesh::makeVertexBuffer(const aiMesh* m, Ogre::SubMesh* sub)
{
  Ogre::VertexDeclaration* declaration = sub->vertexData->vertexDeclaration;
  size_t offset = 0;
  declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  offset += Ogre::VertexElement::getTypeSize(Ogre::VET_FLOAT3);
  const bool normals = m->HasNormals();
  const bool tangents = m->HasTangentsAndBitangents() && m->mTangents;
  const bool bitangents = m->HasTangentsAndBitangents() && m->mBitangents;
  if (normals) {
    declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_NORMAL);
    offset += Ogre::VertexElement::getTypeSize(Ogre::VET_FLOAT3);
  }
  if (tangents) {
    declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_TANGENT);
    offset += Ogre::VertexElement::getTypeSize(Ogre::VET_FLOAT3);
  }
  if (bitangents) {
    declaration->addElement(0, offset, Ogre::VET_FLOAT3, Ogre::VES_BINORMAL);
    offset += Ogre::VertexElement::getTypeSize(Ogre::VET_FLOAT3);
  }
  const unsigned int colours = leadingColourSets(m);
  for (unsigned int c = 0; c < colours; c++) {
    declaration->addElement(0, offset, Ogre::VET_COLOUR_ABGR, Ogre::VES_DIFFUSE);
    offset += Ogre::VertexElement::getTypeSize(Ogre::VET_COLOUR_ABGR);
  }
  // The stride in bytes: position, normal and one colour set give 12 + 12 + 4 = 28.
  const size_t size0 = offset;
  const unsigned int sets = texCoordSets(m);
  // Without any source set one set of zeros is still written, so the declaration has a texture
  // coordinate element in either case.
  const unsigned int elements1 = sets == 0 ? 1 : sets;
  for (unsigned int k = 0; k < elements1; k++)
    declaration->addElement(1, k * 2 * sizeof(float), Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES,
                            static_cast<unsigned short>(k));
  const size_t size1 = elements1 * 2 * sizeof(float);

  Ogre::HardwareBufferManager& buffers = Ogre::HardwareBufferManager::getSingleton();
  const size_t count = m->mNumVertices;
  // The renderer makes no buffer of no vertices: one of room for one
  // serves a vertex count of 0.
  const size_t room = count > 0 ? count : 1;
  Ogre::HardwareVertexBufferSharedPtr b0 =
      buffers.createVertexBuffer(size0, room, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  Ogre::HardwareVertexBufferSharedPtr b1 =
      buffers.createVertexBuffer(size1, room, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, false);
  sub->vertexData->vertexBufferBinding->setBinding(0, b0);
  sub->vertexData->vertexBufferBinding->setBinding(1, b1);
  Ogre::HardwareBufferLockGuard lock0(b0, Ogre::HardwareBuffer::HBL_DISCARD);
  Ogre::HardwareBufferLockGuard lock1(b1, Ogre::HardwareBuffer::HBL_DISCARD);
  float* out0 = static_cast<float*>(lock0.pData);
  float* out1 = static_cast<float*>(lock1.pData);
  for (size_t v = 0; v < count; v++) {
    const aiVector3D& p = m->mVertices[v];
    *out0++ = p.x;
    *out0++ = p.y;
    *out0++ = p.z;
    updateBounds(Ogre::Vector3(p.x, p.y, p.z));
    auto copy3 = [&](const aiVector3D& a) {
      *out0++ = a.x;
      *out0++ = a.y;
      *out0++ = a.z;
    };
    if (normals) copy3(m->mNormals[v]);
    if (tangents) copy3(m->mTangents[v]);
    if (bitangents) copy3(m->mBitangents[v]);
    if (colours > 0) {
      const aiColor4D& c = m->mColors[0][v];
      const Ogre::ABGR packed = Ogre::ColourValue(c.r, c.g, c.b, c.a).getAsABGR();
      for (unsigned int c2 = 0; c2 < colours; c2++) {
        // The four packed colour bytes take one float-sized slot. They are copied as bytes because
        // passing them through a float value would change them.
        std::memcpy(out0, &packed, sizeof packed);
        out0++;
      }
    }
    // The vertical coordinate is flipped to the renderer's top-left origin: 0.25 becomes 0.75.
    for (unsigned int k = 0; k < elements1; k++) {
      if (sets == 0) {
        *out1++ = 0.0f;
        *out1++ = 0.0f;
      } else {
        *out1++ = m->mTextureCoords[k][v].x;
        *out1++ = 1.0f - m->mTextureCoords[k][v].y;
      }
    }
  }
}

SEntity* ALMesh::load()
{
  generateMesh();
  if (!mesh_) return nullptr;
  if (mesh_->hasSkeleton()) {
    Ogre::SkeletonPtr skeleton = mesh_->getSkeleton();
    mesh_->_notifySkeleton(skeleton);
  }
  SScene* scene = walk_->getSScene();
  std::string name = mesh_->getName();
  // A second load of one model into one scene: the mesh name is free
  // again, the entity name may not be.
  if (scene->NodeExist(name)) {
    unsigned long k = 1;
    while (scene->NodeExist(name + "_" + std::to_string(k))) k++;
    // With "Chair" and "Chair_1" taken the entity becomes "Chair_2". Only the entity's name
    // changes, the mesh keeps its own.
    name += "_" + std::to_string(k);
  }
  return scene->CreateEntity(name, walk_->getRessourceGroup(), mesh_);
}

// False means the mesh could not be created; nothing has then been added to the node element or
// written.
bool ALMesh::convert(const boost::filesystem::path& outputDir, tinyxml2::XMLElement* nodeElement)
{
  generateMesh();
  if (!mesh_) return false;
  saveMesh(outputDir, nodeElement);
  return true;
}

// Writes the `entity` element, adds detail levels on request, links the skeleton, exports the file
// and releases the mesh. mesh_ is null afterwards.
void ALMesh::saveMesh(const boost::filesystem::path& outputDir, tinyxml2::XMLElement* nodeElement)
{
  if (hasMorphTargets_) QV7ww.MMechostr(16, "Saving mesh with %d morph poses", static_cast<int>(mesh_->getPoseList().size()));
  size_t vertices = 0;
  for (const Ogre::SubMesh* sub : mesh_->getSubMeshes())
    if (sub->vertexData) vertices += sub->vertexData->vertexCount;
  const std::string name = mesh_->getName();
  tinyxml2::XMLDocument* document = nodeElement->GetDocument();
  tinyxml2::XMLElement* entity = document->NewElement("entity");
  entity->SetAttribute("name", name.c_str());
  entity->SetAttribute("id", ALStringCleaner::curentUID().c_str());
  // Relative to the output directory, and the same path the export below writes to.
  entity->SetAttribute("meshFile", ("meshes/" + name + ".mesh").c_str());
  entity->SetAttribute("castShadows", "1");
  if (hasSkeleton_ && skeleton_) {
    entity->SetAttribute("skeletonName", skeleton_->getName().c_str());
    // The skeleton counts as the mesh's own only when the two names are equal.
    entity->SetAttribute("sharedSkeleton", skeleton_->getName() == name ? "false" : "true");
  }
  tinyxml2::XMLElement* subentities = document->NewElement("subentities");
  unsigned int index = 0;
  for (const Ogre::SubMesh* sub : mesh_->getSubMeshes()) {
    tinyxml2::XMLElement* subentity = document->NewElement("subentity");
    subentity->SetAttribute("index", std::to_string(index++).c_str());
    subentity->SetAttribute("materialName", sub->getMaterialName().c_str());
    subentities->InsertEndChild(subentity);
  }
  entity->InsertEndChild(subentities);
  nodeElement->InsertEndChild(entity);

  // The count was summed over the sub-meshes above: 64 vertices get no levels, 65 do if option bit
  // 0x20 is set.
  if (vertices > 64 && (walk_->getOptions() & 0x20)) {
    Ogre::LodConfig config(mesh_, Ogre::ScreenRatioPixelCountLodStrategy::getSingletonPtr());
    // The levels must be in the mesh when exportMesh runs, so they are generated in this call, not
    // queued.
    config.advanced.useBackgroundQueue = false;
    config.advanced.useCompression = true;
    config.advanced.useVertexNormals = true;
    // Thresholds fall as the reduction grows: j = 2 gives 2/16 = 0.125 with 35% of the vertices
    // removed, j = 5 gives 2/625 = 0.0032 with 87.5%.
    for (int j = 2; j <= 5; j++)
      config.createGeneratedLodLevel(2.0f / static_cast<float>(j * j * j * j), static_cast<float>(j) * 0.175f,
                                     Ogre::LodLevel::VRM_PROPORTIONAL);
    Ogre::MeshLodGenerator::getSingleton().generateLodLevels(config);
  }
  // The written mesh links the skeleton's file, which lies beside it: a
  // reader finds it by that name. OGRE tries to load it at once and fails
  // (it is written last); the failed entry is dropped again.
  if (hasSkeleton_ && skeleton_) {
    const std::string link = skeleton_->getName() + ".skeleton";
    Ogre::SkeletonManager& skeletons = Ogre::SkeletonManager::getSingleton();
    // Noted before the link is set, so that only an entry made by this attempt is removed below
    // and an earlier one stays.
    const bool known = skeletons.resourceExists(link, walk_->getRessourceGroup());
    LogSwitch quiet;
    try {
      mesh_->setSkeletonName(link);
    } catch (const Ogre::Exception&) {
      // The link is written all the same.
    }
    if (!known && skeletons.resourceExists(link, walk_->getRessourceGroup()))
      skeletons.remove(link, walk_->getRessourceGroup());
  }
  // An output directory "out" and mesh "Chair" give "out/meshes/Chair.mesh". The directory is not
  // created here.
  const std::string file = (outputDir / "meshes/").generic_string() + name + ".mesh";
  Ogre::MeshSerializer().exportMesh(mesh_.get(), file);
  QV7ww.MMechostr(16, "Successfully saved mesh: %s", file.c_str());
  release();
}

}  // namespace QV7
