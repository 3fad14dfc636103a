#ifndef QV_ZRVMEANRIGID2DTRANSFORMS_H
#define QV_ZRVMEANRIGID2DTRANSFORMS_H

#include <itkObject.h>
#include <itkObjectFactory.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/depth_first_search.hpp>
#include <boost/numeric/ublas/matrix.hpp>
#include <boost/numeric/ublas/vector.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace itk {

// Averages pairwise rigid registrations of N frames into one rigid placement per frame,
// the root frame held fixed: a spanning tree of largest confidence gives the initial guess,
// Gauss-Newton on the confidence-weighted residuals refines it. Also proposes the pairs of
// frames that lie close together but are joined only by a long chain of registrations.
//
// Placements are (theta, tx, ty) triples, frame k at 3k..3k+2 of the mean transforms; a
// registration result M of fixed frame i and moving frame j models F_j^-1 o F_i. Free
// parameters are the placements of all frames but the root, frame k at free index k (k below
// the root) or k - 1. Failures are ITK exceptions, not logged. One thread at a time.
//
// The Gauss-Newton step is solved sparse by default (an edge's three rows touch at most six
// columns); SetUseSparseSolver(false) selects the dense QR of the full Jacobian. Frames that
// no valid edge (confidence above 0) ties to the root would make the system singular: the
// lowest-numbered frame of each such group is held at its placement, so that a lone frame
// keeps its place and a group keeps its arrangement.
template <class TRigid2dParam>
class MeanRigid2DTransforms : public Object
{
public:
    typedef MeanRigid2DTransforms Self;
    typedef Object Superclass;
    typedef SmartPointer<Self> Pointer;
    typedef SmartPointer<const Self> ConstPointer;

    itkNewMacro(Self);

    // Result of one pair registration; an edge enters the optimisation, the counts and the
    // estimates only when its confidence is above 0.
    struct PairwiseRegistrationParametersType
    {
        std::uint32_t fixedID;
        std::uint32_t movingID;
        TRigid2dParam rigidParameters;
        double confidence;
        double graphCenterDist; // working value of the pair proposal
    };

    struct VertexPairInformationType
    {
        std::size_t vertex1;
        std::size_t vertex2;
        double ratio;
        bool operator<(const VertexPairInformationType& o) const { return ratio < o.ratio; }
    };

    typedef boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                  PairwiseRegistrationParametersType, boost::no_property, boost::listS>
        RegistrationGraphType;
    typedef boost::numeric::ublas::vector<double> ParametersVectorType;
    typedef boost::numeric::ublas::matrix<double, boost::numeric::ublas::column_major> MatrixType;
    typedef std::pair<std::size_t, std::size_t> VertexPairType;

    // Builds the placement of each newly reached frame from the frame it is reached from.
    struct dfs_compose_visitor : public boost::default_dfs_visitor
    {
        explicit dfs_compose_visitor(ParametersVectorType* params) : m_GlobalParameters(params) {}
        template <class Edge, class Graph>
        void tree_edge(Edge e, const Graph& g);
        ParametersVectorType* m_GlobalParameters;
    };

    // Squares are kept in step; the modification time is left alone.
    void SetSigmaAngle(double sigma)
    {
        m_SigmaAngle = sigma;
        m_Sigma2Angle = sigma * sigma;
    }
    void SetSigmaTrans(double sigma)
    {
        m_SigmaTrans = sigma;
        m_Sigma2Trans = sigma * sigma;
    }
    itkGetConstMacro(SigmaAngle, double);
    itkGetConstMacro(SigmaTrans, double);
    itkSetMacro(MaxDiff, double);
    itkGetConstMacro(MaxDiff, double);
    itkSetMacro(MaxIter, unsigned int);
    itkGetConstMacro(MaxIter, unsigned int);
    itkSetMacro(FrameInnerRadius, double);
    itkGetConstMacro(FrameInnerRadius, double);
    itkSetMacro(Verbose, unsigned int);
    itkGetConstMacro(Verbose, unsigned int);
    itkSetMacro(InformationThreshold, double);
    itkGetConstMacro(InformationThreshold, double);
    itkSetMacro(RootId, unsigned int);
    itkGetConstMacro(RootId, unsigned int);

    // Sparse (default) or dense Gauss-Newton step; both give the same step.
    void SetUseSparseSolver(bool sparse) { m_UseSparseSolver = sparse; }
    bool GetUseSparseSolver() const { return m_UseSparseSolver; }

    // N = numFrames, root N / 2, an empty graph of N vertices.
    void SetNumberOfFrames(unsigned int numFrames);
    unsigned int GetNumberOfFrames() const { return m_NumberOfFrames; }
    void ClearRegistrationGraph();
    // Both frame numbers must be below N (an ITK exception otherwise).
    void AddEdge(PairwiseRegistrationParametersType regResult);
    unsigned int GetNumberOfValidEdges() const;

    void ComputeMeanParameters(bool init);
    void MakeInitialGuess();
    void Mu2GaussNewtonOptimization();

    void ComputeFji(std::size_t j, std::size_t i, TRigid2dParam& Fji) const;
    // diffFji: 3 x 3(N-1), sized by the caller.
    void diffComputeFji(std::size_t j, std::size_t i, TRigid2dParam& Fji, MatrixType& diffFji) const;
    void ComputeERji(const PairwiseRegistrationParametersType& regResult, TRigid2dParam& ERji) const;
    void diffComputeERji(const PairwiseRegistrationParametersType& regResult, TRigid2dParam& ERji,
                         MatrixType& diffERji) const;
    void ComputeMu2ji(const PairwiseRegistrationParametersType& regResult, double& Mu2ji) const;
    void ComputeMu2(double& Mu2) const;
    // FVect: 3E, JMat: 3E x 3(N-1), E the number of valid edges; sized by the caller.
    void ComputeFandJ(ParametersVectorType& FVect, MatrixType& JMat) const;
    bool IsPossibleOutlier(PairwiseRegistrationParametersType regResult) const;
    // Mean squared angle residual and mean squared translation residual per component.
    ParametersVectorType ComputeVarianceEstimate() const;

    TRigid2dParam GetGlobalParameters(std::size_t frame) const;
    void SetGlobalParameters(std::vector<TRigid2dParam> globparam);
    VertexPairType GetNextMostInformativePair();
    void GetNextMostInformativePairs(std::vector<VertexPairType>& v);

    const RegistrationGraphType& GetRegistrationGraph() const { return *m_RegistrationGraph; }

protected:
    MeanRigid2DTransforms();
    ~MeanRigid2DTransforms() override;
    void PrintSelf(std::ostream& os, Indent indent) const override;

private:
    MeanRigid2DTransforms(const Self&) = delete;
    void operator=(const Self&) = delete;

    typedef boost::numeric::ublas::c_vector<double, 3> Triple;
    typedef boost::numeric::ublas::bounded_matrix<double, 3, 3> Block;

    // First column of frame k among the free parameters, or -1 for the root.
    long _freeColumn(std::size_t k) const;
    void _checkPlacements() const;
    // Fji with its 3 x 3 Jacobians with respect to F_j and F_i.
    void _blocksFji(std::size_t j, std::size_t i, TRigid2dParam& Fji, Block& dj, Block& di) const;
    void _blocksERji(const PairwiseRegistrationParametersType& r, TRigid2dParam& ERji, Block& dj, Block& di) const;
    // For the k-th valid edge in edge-list order: writes its weighted residual to rows
    // 3k..3k+2 of fvect, then calls visit(k, edge, dj, di, weights of the three rows).
    template <class Visit>
    void _weightedRows(ParametersVectorType& fvect, Visit visit) const;
    // Compact column of each frame's free parameters in the system actually solved, -1 for
    // the root and for the held frames; returns the number of compact columns.
    std::size_t _solvedColumns(std::vector<long>& compact) const;
    void _updateGraphCenterDist();
    auto _centerDistMap() const
    {
        const RegistrationGraphType& g = *m_RegistrationGraph;
        return boost::get(&PairwiseRegistrationParametersType::graphCenterDist, g);
    }
    void _printFrames() const;

    unsigned int m_NumberOfFrames;
    unsigned int m_RootId;
    std::unique_ptr<RegistrationGraphType> m_RegistrationGraph;
    ParametersVectorType m_MeanTransforms;
    double m_FrameInnerRadius;
    double m_SigmaAngle;
    double m_SigmaTrans;
    double m_Sigma2Angle;
    double m_Sigma2Trans;
    unsigned int m_MaxIter;
    double m_MaxDiff;
    double m_InformationThreshold;
    unsigned int m_Verbose;
    bool m_UseSparseSolver;
};

extern template class MeanRigid2DTransforms<boost::numeric::ublas::c_vector<double, 3>>;

} // namespace itk

#endif
